#include "core/audit.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/log.hpp"
#include "db/database.hpp"

namespace keldra {
namespace {

constexpr std::string_view kGenesis = "0000000000000000000000000000000000000000000000000000000000000000";
constexpr std::string_view kMask = "***";
// The entry from which a log begun before the chain was keyed is keyed.
constexpr std::string_view kKeyedMarker = "CHAIN_KEYED";

constexpr const char* kChainColumns =
    "SELECT id, created_at, company_id, operation, app, model, object_id, object_repr, parent_model, parent_id, "
    "from_state, to_state, changes, user_id, username, terminal_id, ip_address, request_id, prev_hash, hash "
    "FROM audit_log ";
constexpr std::size_t kPrevColumn = 18;
constexpr std::size_t kHashColumn = 19;

std::string opt(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : ""; }

// The text that is hashed: every stored field in a fixed order, separated by a byte that
// does not occur in the fields' own text forms.
std::string chain_text(std::string_view prev_hash, const std::vector<std::string>& fields) {
  std::string text(prev_hash);
  for (const auto& f : fields) {
    text += '\x1f';
    text += f;
  }
  return text;
}

// The stored fields of a row read with kChainColumns, in the order they are hashed.
std::vector<std::string> row_fields(const db::Row& r) {
  std::vector<std::string> fields;
  for (std::size_t i = 1; i < kPrevColumn; ++i) fields.push_back(r.is_null(i) ? "" : r.text(i));
  return fields;
}

struct Anchor {
  std::int64_t id = 0;
  std::string hash;
};

// The chain's key and the anchor, for the whole process: every writer of the log (requests, the
// command line, the scheduler, the demo) goes through `write_audit` with nothing but a connection.
struct Chain {
  std::mutex mutex;
  bool configured = false;
  std::array<unsigned char, 32> key{};
  std::string anchor_path;
  std::optional<Anchor> anchor;  // the newest entry this process knows committed and intact
  // The database no longer holds the anchored entry as it was: the anchor stays where it is, as
  // the evidence that `verify` reports, instead of following the altered log.
  bool held = false;
};

Chain& chain() {
  static Chain c;
  return c;
}

std::string keyed_hash(std::string_view prev, const std::vector<std::string>& fields) {
  Chain& c = chain();
  std::array<unsigned char, 32> key;
  {
    std::lock_guard lock(c.mutex);
    // A process that never configured the chain (a unit test's) keys it with a random key of its
    // own: what it writes verifies nowhere else, which is loud, never a key anyone could know.
    if (!c.configured) {
      auto bytes = crypto::random_bytes(c.key.size());
      std::copy(bytes.begin(), bytes.end(), c.key.begin());
      c.configured = true;
    }
    key = c.key;
  }
  return crypto::hmac_sha256_hex(key, chain_text(prev, fields));
}

// "id hash" on one line; anything else reads as no anchor (a file cut by a power loss).
std::optional<Anchor> read_anchor(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::ifstream in(path);
  Anchor a;
  if (!(in >> a.id >> a.hash) || a.id <= 0 || a.hash.size() != kGenesis.size()) return std::nullopt;
  return a;
}

// Moves the anchor file forward to (id, hash), never back: several processes may share the state
// folder (each writes under an advisory lock) and commits may announce themselves out of order.
void write_anchor(const std::string& path, const Anchor& a) {
  int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) throw std::runtime_error("cannot open " + path + ".lock");
  ::flock(lock, LOCK_EX);
  auto on_file = read_anchor(path);
  if (!on_file || on_file->id < a.id) {
    std::string tmp = path + ".tmp." + std::to_string(::getpid());
    std::string text = std::to_string(a.id) + " " + a.hash + "\n";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    // Renamed whole: a reader sees the old anchor or the new one, never half of one.
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
      std::remove(tmp.c_str());
      ::close(lock);
      throw std::runtime_error("cannot write the audit anchor " + path);
    }
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
}

// Runs once the entry's transaction has committed. A crash before it leaves the anchor a little
// behind the database, which `verify` accepts; the anchor is never ahead of a committed entry.
void advance_anchor(std::int64_t id, const std::string& hash) {
  Chain& c = chain();
  std::lock_guard lock(c.mutex);
  if (c.held || c.anchor_path.empty() || (c.anchor && c.anchor->id >= id)) return;
  try {
    write_anchor(c.anchor_path, Anchor{id, hash});
    c.anchor = Anchor{id, hash};
  } catch (const std::exception& e) {
    // The change is committed; the anchor only stays behind, which verify accepts.
    log::error(e.what());
  }
}

// Called inside the writer's transaction with the newest entry: the anchored entry must still be
// there as it was. Otherwise someone removed or rewrote entries behind the server's back.
void check_anchor(db::Connection& conn, const std::optional<Anchor>& last) {
  Chain& c = chain();
  std::optional<Anchor> a;
  {
    std::lock_guard lock(c.mutex);
    if (c.held || !c.anchor) return;
    a = c.anchor;
  }
  bool intact;
  if (!last || last->id < a->id) {
    intact = false;
  } else if (last->id == a->id) {
    intact = last->hash == a->hash;
  } else {
    auto r = conn.query("SELECT hash FROM audit_log WHERE id = ?", {a->id});
    intact = !r.empty() && r.first().text(0) == a->hash;
  }
  if (intact) return;
  std::lock_guard lock(c.mutex);
  if (!c.held)
    log::error("audit log: entry #" + std::to_string(a->id) +
               " kept by the anchor is missing or altered; the anchor stays there (run 'audit verify')");
  c.held = true;
}

std::optional<std::int64_t> keyed_from(db::Connection& conn) {
  auto r = conn.query("SELECT MIN(id) FROM audit_log WHERE operation = ?", {std::string(kKeyedMarker)});
  if (r.empty() || r.first().is_null(0)) return std::nullopt;
  return r.first().integer(0);
}

AuditVerification broken(AuditVerification v, std::int64_t id, std::string problem) {
  v.ok = false;
  v.first_bad_id = id;
  v.problem = std::move(problem);
  return v;
}

}  // namespace

bool is_secret_field(std::string_view field) {
  for (std::string_view marker : {"password", "secret", "token", "otp", "recovery", "api_key"})
    if (field.find(marker) != std::string_view::npos) return true;
  return false;
}

void record_change(AuditEntry& entry, std::string_view field, const boost::json::value& before,
                   const boost::json::value& after) {
  boost::json::object pair;
  bool secret = is_secret_field(field);
  pair["before"] = secret ? boost::json::value(kMask) : before;
  pair["after"] = secret ? boost::json::value(kMask) : after;
  entry.changes[field] = std::move(pair);
}

void configure_audit_chain(const std::array<unsigned char, 32>& key, std::string anchor_path) {
  Chain& c = chain();
  std::lock_guard lock(c.mutex);
  c.configured = true;
  c.key = key;
  c.anchor = read_anchor(anchor_path);
  c.anchor_path = std::move(anchor_path);
  c.held = false;
}

void write_audit(db::Connection& conn, const AuditEntry& e, const AuditActor& a) {
  conn.lock_sequence("audit_log");
  auto last_row = conn.query("SELECT id, hash FROM audit_log ORDER BY id DESC LIMIT 1");
  std::optional<Anchor> last;
  if (!last_row.empty()) last = Anchor{last_row.first().integer(0), last_row.first().text(1)};
  check_anchor(conn, last);
  std::string prev = last ? last->hash : std::string(kGenesis);
  std::string created_at = now_utc_iso();
  std::string changes = boost::json::serialize(e.changes);
  std::vector<std::string> fields = {
      created_at,     opt(a.company_id), e.operation,      e.app,        e.model,     opt(e.object_id),
      e.object_repr,  e.parent_model,    opt(e.parent_id), e.from_state, e.to_state,  changes,
      opt(a.user_id), a.username,        a.terminal_id,    a.ip_address, a.request_id};
  std::string hash = keyed_hash(prev, fields);
  auto id_or_null = [](const std::optional<std::int64_t>& v) -> db::Param {
    return v ? db::Param(*v) : db::Param(db::Null{});
  };
  auto inserted = conn.query(
      "INSERT INTO audit_log (created_at, company_id, operation, app, model, object_id, object_repr, parent_model, "
      "parent_id, from_state, to_state, changes, user_id, username, terminal_id, ip_address, request_id, prev_hash, "
      "hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      {created_at, id_or_null(a.company_id), e.operation, e.app, e.model, id_or_null(e.object_id), e.object_repr,
       e.parent_model, id_or_null(e.parent_id), e.from_state, e.to_state, changes, id_or_null(a.user_id), a.username,
       a.terminal_id, a.ip_address, a.request_id, prev, hash});
  std::int64_t id = inserted.first().integer(0);
  conn.after_commit([id, hash] { advance_anchor(id, hash); });
}

bool key_legacy_audit_chain(db::Connection& conn) {
  db::Transaction tx(conn);
  conn.lock_sequence("audit_log");
  auto last = conn.query(std::string(kChainColumns) + "ORDER BY id DESC LIMIT 1");
  if (last.empty() || keyed_from(conn)) return true;
  const db::Row& newest = last.first();
  // Keyed from its first entry (a log this version began): nothing to do.
  if (keyed_hash(newest.text(kPrevColumn), row_fields(newest)) == newest.text(kHashColumn)) return true;
  Chain& c = chain();
  {
    std::lock_guard lock(c.mutex);
    if (c.anchor) {
      log::error("audit log: no entry is keyed although an anchor exists: the log was replaced; not keying it");
      return false;
    }
  }
  // The old rule, once over the whole log: only an intact chain is carried over.
  std::string prev(kGenesis);
  std::int64_t after_id = 0, count = 0;
  for (;;) {
    auto rows = conn.query(std::string(kChainColumns) + "WHERE id > ? ORDER BY id LIMIT 1000", {after_id});
    if (rows.empty()) break;
    for (const auto& r : rows.rows) {
      if (r.text(kPrevColumn) != prev || crypto::sha256_hex(chain_text(prev, row_fields(r))) != r.text(kHashColumn)) {
        log::error("audit log: the chain written before keying is broken at entry #" + std::to_string(r.integer(0)) +
                   "; not keying it (run 'audit verify')");
        return false;
      }
      prev = r.text(kHashColumn);
      after_id = r.integer(0);
      ++count;
    }
  }
  AuditEntry marker{std::string(kKeyedMarker), "audit", "AuditLog", std::nullopt, "Registro firmato con chiave"};
  marker.changes["legacy_entries"] = count;
  marker.changes["legacy_last_hash"] = prev;
  write_audit(conn, marker, AuditActor{std::nullopt, "cli", std::nullopt, "CLI", "local", "upgrade"});
  tx.commit();
  log::info("audit log: " + std::to_string(count) + " entries written before keying verified; keyed from now on");
  return true;
}

AuditVerification verify_audit_chain(db::Connection& conn) {
  AuditVerification v;
  std::optional<Anchor> anchor;
  {
    Chain& c = chain();
    std::lock_guard lock(c.mutex);
    anchor = read_anchor(c.anchor_path);
  }
  v.anchored = anchor.has_value();
  // Entries before the marker were written with the plain hash; a log without one is keyed whole.
  std::int64_t keyed_since = keyed_from(conn).value_or(0);
  std::string prev(kGenesis);
  std::int64_t after_id = 0;
  bool anchor_seen = false;
  // Walk in pages so that a long log never sits in memory at once.
  constexpr std::int64_t kPage = 1000;
  for (;;) {
    auto rows = conn.query(std::string(kChainColumns) + "WHERE id > ? ORDER BY id LIMIT ?", {after_id, kPage});
    if (rows.empty()) break;
    for (const auto& r : rows.rows) {
      std::int64_t id = r.integer(0);
      if (anchor && !anchor_seen && id > anchor->id)
        return broken(v, anchor->id,
                      "the entry kept by the anchor outside the database is missing (entries were removed)");
      if (r.text(kPrevColumn) != prev)
        return broken(v, id, "the link to the previous entry is broken (an entry was removed or replaced)");
      std::vector<std::string> fields = row_fields(r);
      std::string expected = id < keyed_since ? crypto::sha256_hex(chain_text(prev, fields)) : keyed_hash(prev, fields);
      if (expected != r.text(kHashColumn))
        return broken(v, id,
                      "the entry's content does not match its hash (it was edited, or the chain was recomputed)");
      if (anchor && id == anchor->id) {
        anchor_seen = true;
        if (r.text(kHashColumn) != anchor->hash)
          return broken(
              v, id, "the entry differs from the one kept by the anchor outside the database (the log was rewritten)");
      }
      prev = r.text(kHashColumn);
      after_id = id;
      ++v.checked;
    }
  }
  if (anchor && !anchor_seen)
    return broken(v, anchor->id,
                  "the newest entries are missing: the anchor outside the database keeps entry #" +
                      std::to_string(anchor->id) + " (the log was cut)");
  return v;
}

}  // namespace keldra
