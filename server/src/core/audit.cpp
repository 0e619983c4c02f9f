#include "core/audit.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "db/database.hpp"

namespace keldra {
namespace {

constexpr std::string_view kGenesis = "0000000000000000000000000000000000000000000000000000000000000000";
constexpr std::string_view kMask = "***";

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

void write_audit(db::Connection& conn, const AuditEntry& e, const AuditActor& a) {
  conn.lock_sequence("audit_log");
  auto last = conn.query("SELECT hash FROM audit_log ORDER BY id DESC LIMIT 1");
  std::string prev = last.empty() ? std::string(kGenesis) : last.first().text(0);
  std::string created_at = now_utc_iso();
  std::string changes = boost::json::serialize(e.changes);
  std::vector<std::string> fields = {created_at,   opt(a.company_id), e.operation,  e.app,         e.model,
                                     opt(e.object_id), e.object_repr, e.parent_model, opt(e.parent_id), e.from_state,
                                     e.to_state,   changes,           opt(a.user_id), a.username,  a.terminal_id,
                                     a.ip_address, a.request_id};
  std::string hash = crypto::sha256_hex(chain_text(prev, fields));
  auto id_or_null = [](const std::optional<std::int64_t>& v) -> db::Param {
    return v ? db::Param(*v) : db::Param(db::Null{});
  };
  conn.query(
      "INSERT INTO audit_log (created_at, company_id, operation, app, model, object_id, object_repr, parent_model, "
      "parent_id, from_state, to_state, changes, user_id, username, terminal_id, ip_address, request_id, prev_hash, "
      "hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {created_at, id_or_null(a.company_id), e.operation, e.app, e.model, id_or_null(e.object_id), e.object_repr,
       e.parent_model, id_or_null(e.parent_id), e.from_state, e.to_state, changes, id_or_null(a.user_id), a.username,
       a.terminal_id, a.ip_address, a.request_id, prev, hash});
}

AuditVerification verify_audit_chain(db::Connection& conn) {
  AuditVerification v;
  std::string prev(kGenesis);
  std::int64_t after_id = 0;
  // Walk in pages so that a long log never sits in memory at once.
  constexpr std::int64_t kPage = 1000;
  for (;;) {
    auto rows = conn.query(
        "SELECT id, created_at, company_id, operation, app, model, object_id, object_repr, parent_model, parent_id, "
        "from_state, to_state, changes, user_id, username, terminal_id, ip_address, request_id, prev_hash, hash "
        "FROM audit_log WHERE id > ? ORDER BY id LIMIT ?",
        {after_id, kPage});
    if (rows.empty()) break;
    for (const auto& r : rows.rows) {
      std::int64_t id = r.integer(0);
      std::vector<std::string> fields;
      for (std::size_t i = 1; i <= 17; ++i) fields.push_back(r.is_null(i) ? "" : r.text(i));
      if (r.text(18) != prev) {
        v.ok = false;
        v.first_bad_id = id;
        v.problem = "the link to the previous entry is broken (an entry was removed or replaced)";
        return v;
      }
      if (crypto::sha256_hex(chain_text(prev, fields)) != r.text(19)) {
        v.ok = false;
        v.first_bad_id = id;
        v.problem = "the entry's content does not match its hash (it was edited)";
        return v;
      }
      prev = r.text(19);
      after_id = id;
      ++v.checked;
    }
  }
  return v;
}

}  // namespace keldra
