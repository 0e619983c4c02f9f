#pragma once
// The one append-only writer of the audit log, used by every module inside the transaction of the
// change it records. Entries are chained by a keyed hash (HMAC with a key derived from the server
// key, which never enters the database), and the newest committed entry is also remembered in an
// anchor file outside the database: `verify_audit_chain` finds an edited entry, a removed one, a
// chain recomputed without the key and a cut tail.
#include <array>
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace keldra {
namespace db {
class Connection;
}

struct AuditActor {
  std::optional<std::int64_t> user_id;
  std::string username;
  std::optional<std::int64_t> company_id;
  std::string terminal_id;
  std::string ip_address;
  std::string request_id;
};

struct AuditEntry {
  std::string operation;  // CREATE, UPDATE, DELETE, TRANSITION, LOGIN, LOGIN_FAILED, LOGOUT, …
  std::string app;
  std::string model;
  std::optional<std::int64_t> object_id;
  std::string object_repr;
  std::string parent_model;
  std::optional<std::int64_t> parent_id;
  std::string from_state;
  std::string to_state;
  // field -> {"before": …, "after": …}; secrets are masked by `record_change`.
  boost::json::object changes;
};

// Adds a before/after pair, masking fields whose names mark them as secret.
void record_change(AuditEntry& entry, std::string_view field, const boost::json::value& before,
                   const boost::json::value& after);
bool is_secret_field(std::string_view field);

// Once at start-up, before any entry is written or checked: the chain's key and the anchor file
// (read now, advanced after each commit that wrote entries). An empty path keeps no anchor.
void configure_audit_chain(const std::array<unsigned char, 32>& key, std::string anchor_path);

// A log written before the chain was keyed goes on from a CHAIN_KEYED entry: earlier entries keep
// being checked by the plain hash they were written with, later ones by the key. Adds that entry
// when the log holds only such entries and their chain is intact; refuses (returns false, adding
// nothing) when it is broken, or when an anchor shows the log had been keyed already: tampering is
// never blessed by a re-key.
bool key_legacy_audit_chain(db::Connection& conn);

void write_audit(db::Connection& conn, const AuditEntry& entry, const AuditActor& actor);

struct AuditVerification {
  bool ok = true;
  std::int64_t checked = 0;
  std::optional<std::int64_t> first_bad_id;
  std::string problem;
  bool anchored = false;  // an anchor outside the database was there to check the tail against
};
AuditVerification verify_audit_chain(db::Connection& conn);

}  // namespace keldra
