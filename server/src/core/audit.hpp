#pragma once
// The one append-only writer of the audit log, used by every module inside the transaction of the
// change it records. Entries are chained by hash; `verify_audit_chain` finds any edit or removal.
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

void write_audit(db::Connection& conn, const AuditEntry& entry, const AuditActor& actor);

struct AuditVerification {
  bool ok = true;
  std::int64_t checked = 0;
  std::optional<std::int64_t> first_bad_id;
  std::string problem;
};
AuditVerification verify_audit_chain(db::Connection& conn);

}  // namespace keldra
