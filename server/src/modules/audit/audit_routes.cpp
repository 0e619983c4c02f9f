// The audit log as people read it: the paged search and its CSV export, one user's activity, the
// sessions and sign-ins, one record's history with its children, and the hash chain's state. The
// log itself is written by core/audit; this module only reads it, always within the caller's company.
#include <algorithm>
#include <boost/json.hpp>
#include <limits>
#include <map>

#include "core/api_error.hpp"
#include "core/audit.hpp"
#include "core/clock.hpp"
#include "core/record_readers.hpp"
#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/module.hpp"
#include "request/context.hpp"

namespace keldra {
namespace {

namespace json = boost::json;

constexpr std::int64_t kDefaultPageSize = 50;
constexpr std::int64_t kMaxPageSize = 500;
// Beyond this a page is no page anyone turns to (50 million entries at the largest size); without
// the bound the offset of a huge page number overflows and wraps round to the newest entries.
constexpr std::int64_t kMaxPage = 100'000;
// The export and the activity summary read at most this many entries.
constexpr std::int64_t kMaxExport = 10'000;
constexpr std::int64_t kMaxHistory = 500;
constexpr std::int64_t kRecentActivity = 50;
constexpr std::int64_t kMaxSessions = 200;
constexpr std::int64_t kMaxSignInEvents = 200;
constexpr std::int64_t kFailedWindowMillis = 15 * 60 * 1000;

constexpr const char* kColumns =
    "SELECT id, created_at, operation, app, model, object_id, object_repr, parent_model, parent_id, username, "
    "ip_address, terminal_id, request_id, hash, from_state, to_state, changes FROM audit_log ";

json::value text_or_null(const db::Row& r, const char* column) {
  return r.is_null(column) || r.text(column).empty() ? json::value(nullptr) : json::value(r.text(column));
}

json::object entry(const db::Row& r) {
  json::object o;
  o["id"] = r.integer("id");
  o["timestamp"] = r.text("created_at");
  o["operation"] = r.text("operation");
  o["app"] = r.text("app");
  o["model_name"] = r.text("model");
  o["object_id"] = r.is_null("object_id") ? json::value(nullptr) : json::value(r.integer("object_id"));
  o["object_repr"] = r.text("object_repr");
  o["parent_model"] = text_or_null(r, "parent_model");
  o["parent_id"] = r.is_null("parent_id") ? json::value(nullptr) : json::value(r.integer("parent_id"));
  o["username"] = r.text("username");
  o["ip_address"] = r.text("ip_address");
  o["terminal_id"] = r.text("terminal_id");
  o["request_id"] = r.text("request_id");
  o["reference"] = "";
  o["hash"] = r.text("hash");
  o["from_state"] = text_or_null(r, "from_state");
  o["to_state"] = text_or_null(r, "to_state");
  // Changes are stored as field -> {before, after}; other members (a reason, a flag) are facts
  // of the entry and read as its state after.
  json::object before, after;
  json::array changed;
  json::value changes;
  try {
    changes = json::parse(r.text("changes"));
  } catch (const std::exception&) {
  }
  if (changes.is_object()) {
    for (const auto& [k, v] : changes.as_object()) {
      const json::object* pair = v.if_object();
      if (pair && pair->size() == 2 && pair->contains("before") && pair->contains("after")) {
        before[k] = pair->at("before");
        after[k] = pair->at("after");
        if (pair->at("before") != pair->at("after")) changed.push_back(json::value(k));
      } else {
        after[k] = v;
      }
    }
  }
  o["before_state"] = before.empty() ? json::value(nullptr) : json::value(std::move(before));
  o["after_state"] = after.empty() ? json::value(nullptr) : json::value(std::move(after));
  o["changed_fields"] = std::move(changed);
  return o;
}

// "2026-03-03T00:00:00.000Z", or a plain day "2026-03-03" read as that business day's start (or end).
std::string instant_param(RequestContext& ctx, const char* name, bool end_of_day) {
  auto v = ctx.query(name);
  if (!v) return {};
  if (auto ms = parse_utc_iso(*v)) return utc_iso(*ms);
  if (v->size() == 10 && (*v)[4] == '-' && (*v)[7] == '-') {
    if (auto ms = parse_utc_iso(*v + (end_of_day ? "T23:59:59.999Z" : "T00:00:00.000Z"))) return utc_iso(*ms);
  }
  throw ApiError::validation(name, std::string("Data e ora non valide in \"") + name + "\" (ISO 8601, in UTC).");
}

// A whole-number query parameter within [low, high], or nothing when absent.
std::optional<std::int64_t> bounded(RequestContext& ctx, const char* name, std::int64_t low, std::int64_t high) {
  auto v = ctx.query_int(name);
  if (v && (*v < low || *v > high))
    throw ApiError::validation(name, std::string("Il parametro \"") + name + "\" va da " + std::to_string(low) + " a " +
                                         std::to_string(high) + ".");
  return v;
}

constexpr std::int64_t kMaxId = std::numeric_limits<std::int64_t>::max();

// The entries the caller may read: those of the kinds whose reader lets him in (see
// core/record_readers), appended to a WHERE clause.
void add_readable(RequestContext& ctx, std::string& where, db::Params& params) {
  EntryCondition c = readable_entries(
      ctx, [&](std::string_view code) { return ctx.can(code); }, ctx.can("audit.log.read"));
  where += " AND " + c.sql;
  params.insert(params.end(), c.params.begin(), c.params.end());
}

// The WHERE clause shared by the search, its export and the activity: the caller's company (and,
// for superusers, the entries of no company, such as sign-ins with an unknown name), and of those
// what the caller may read.
struct Filter {
  std::string where = "WHERE (company_id = ? OR (company_id IS NULL AND ? = 1))";
  db::Params params;
};

Filter filter(RequestContext& ctx, bool with_user) {
  Filter f;
  f.params = {ctx.company_id(), std::int64_t(ctx.user().is_superuser ? 1 : 0)};
  add_readable(ctx, f.where, f.params);
  if (auto app = ctx.query("app")) {
    f.where += " AND app = ?";
    f.params.emplace_back(*app);
  }
  if (auto op = ctx.query("operation")) {
    f.where += " AND operation = ?";
    f.params.emplace_back(*op);
  }
  if (auto text = ctx.query("text")) {
    std::string like = "%" + *text + "%";
    std::transform(like.begin(), like.end(), like.begin(), [](unsigned char c) { return std::tolower(c); });
    f.where += " AND (LOWER(object_repr) LIKE ? OR LOWER(model) LIKE ? OR LOWER(username) LIKE ?)";
    for (int i = 0; i < 3; ++i) f.params.emplace_back(like);
  }
  if (std::string from = instant_param(ctx, "date_from", false); !from.empty()) {
    f.where += " AND created_at >= ?";
    f.params.emplace_back(from);
  }
  if (std::string to = instant_param(ctx, "date_to", true); !to.empty()) {
    f.where += " AND created_at <= ?";
    f.params.emplace_back(to);
  }
  if (with_user) {
    if (auto uid = bounded(ctx, "user_id", 1, kMaxId)) {
      f.where += " AND user_id = ?";
      f.params.emplace_back(*uid);
    }
  }
  return f;
}

http::Response logs(RequestContext& ctx) {
  Filter f = filter(ctx, true);
  std::int64_t page = bounded(ctx, "page", 1, kMaxPage).value_or(1);
  std::int64_t size = bounded(ctx, "page_size", 1, kMaxPageSize).value_or(kDefaultPageSize);
  auto total = ctx.db().query("SELECT COUNT(*) FROM audit_log " + f.where, f.params);
  db::Params p = f.params;
  p.emplace_back(size);
  p.emplace_back((page - 1) * size);
  auto rows = ctx.db().query(std::string(kColumns) + f.where + " ORDER BY id DESC LIMIT ? OFFSET ?", p);
  json::array items;
  for (const auto& r : rows.rows) items.push_back(entry(r));
  return json_reply(json::object{{"items", std::move(items)}, {"total", total.first().integer(0)}});
}

std::string csv_cell(std::string_view v) {
  // A leading formula character would run as a formula in a spreadsheet.
  std::string text(v);
  if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos) text.insert(0, "'");
  if (text.find_first_of(",\"\n\r;") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

http::Response logs_csv(RequestContext& ctx) {
  Filter f = filter(ctx, true);
  db::Params p = f.params;
  p.emplace_back(kMaxExport);
  auto rows = ctx.db().query(std::string(kColumns) + f.where + " ORDER BY id DESC LIMIT ?", p);
  std::string out =
      "id,quando,operazione,modulo,oggetto,id_oggetto,descrizione,utente,ip,terminale,campi_modificati\r\n";
  for (const auto& r : rows.rows) {
    json::object e = entry(r);
    std::string fields;
    for (const auto& c : e.at("changed_fields").as_array())
      fields += (fields.empty() ? "" : " ") + std::string(c.as_string());
    for (const std::string& cell :
         {std::to_string(r.integer("id")), r.text("created_at"), r.text("operation"), r.text("app"), r.text("model"),
          r.is_null("object_id") ? std::string() : r.text("object_id"), r.text("object_repr"), r.text("username"),
          r.text("ip_address"), r.text("terminal_id"), fields})
      out += csv_cell(cell) + ",";
    out.back() = '\r';
    out += '\n';
  }
  ctx.write([&] {
    AuditEntry e{"EXPORT", "audit", "AuditLog", std::nullopt, "registro-modifiche.csv"};
    e.changes["rows"] = static_cast<std::int64_t>(rows.rows.size());
    ctx.audit(e);
  });
  return file_reply(std::move(out), "text/csv; charset=utf-8", "registro-modifiche.csv");
}

json::array counts(const std::map<std::string, std::int64_t>& m) {
  json::array out;
  for (const auto& [k, n] : m) out.push_back(json::object{{"key", k}, {"count", n}});
  return out;
}

http::Response activity(RequestContext& ctx) {
  std::int64_t uid = ctx.id_param();
  auto user = ctx.db().query("SELECT username FROM users WHERE id = ? AND company_id = ?", {uid, ctx.company_id()});
  if (user.empty()) throw ApiError::not_found("Utente non trovato.");
  Filter f = filter(ctx, false);
  f.where += " AND user_id = ?";
  f.params.emplace_back(uid);
  db::Params p = f.params;
  p.emplace_back(kMaxExport);
  auto rows = ctx.db().query(std::string(kColumns) + f.where + " ORDER BY id DESC LIMIT ?", p);
  std::map<std::string, std::int64_t> by_op, by_app, by_day;
  json::array recent;
  for (const auto& r : rows.rows) {
    ++by_op[r.text("operation")];
    if (!r.text("app").empty()) ++by_app[r.text("app")];
    if (auto ms = parse_utc_iso(r.text("created_at"))) ++by_day[local_date(*ms)];
    if (static_cast<std::int64_t>(recent.size()) < kRecentActivity) recent.push_back(entry(r));
  }
  auto total = ctx.db().query("SELECT COUNT(*) FROM audit_log " + f.where, f.params);
  return json_reply(json::object{{"username", user.first().text(0)},
                                 {"total", total.first().integer(0)},
                                 {"by_operation", counts(by_op)},
                                 {"by_app", counts(by_app)},
                                 {"by_day", counts(by_day)},
                                 {"recent", std::move(recent)}});
}

http::Response sessions(RequestContext& ctx) {
  std::string now = now_utc_iso();
  auto rows = ctx.db().query(
      "SELECT s.id, u.username, s.revoked_at, s.created_at, s.last_seen_at, s.expires_at, s.ip_address, s.terminal_id "
      "FROM auth_sessions s JOIN users u ON u.id = s.user_id WHERE u.company_id = ? "
      "ORDER BY s.last_seen_at DESC, s.id DESC LIMIT ?",
      {ctx.company_id(), kMaxSessions});
  json::array list;
  for (const auto& r : rows.rows) {
    bool active = r.is_null(2) && r.text(5) > now;
    list.push_back(json::object{{"id", r.integer(0)},
                                {"username", r.text(1)},
                                {"active", active},
                                {"revoked_at", text_or_null(r, "revoked_at")},
                                {"created_at", r.text(3)},
                                {"last_seen_at", r.text(4)},
                                {"expires_at", r.text(5)},
                                {"ip_address", r.text(6)},
                                {"terminal_id", r.text(7)}});
  }
  db::Params scope{ctx.company_id(), std::int64_t(ctx.user().is_superuser ? 1 : 0)};
  const std::string where = " WHERE (company_id = ? OR (company_id IS NULL AND ? = 1))";
  db::Params fp = scope;
  fp.emplace_back(utc_iso(now_unix_millis() - kFailedWindowMillis));
  auto failed = ctx.db().query("SELECT object_repr, ip_address FROM audit_log" + where +
                                   " AND operation = 'LOGIN_FAILED' AND created_at >= ? ORDER BY id DESC LIMIT 10000",
                               fp);
  std::map<std::string, std::int64_t> by_key;
  for (const auto& r : failed.rows) {
    if (!r.text(0).empty()) ++by_key[r.text(0)];
    if (!r.text(1).empty() && r.text(1) != r.text(0)) ++by_key[r.text(1)];
  }
  std::vector<std::pair<std::string, std::int64_t>> ranked(by_key.begin(), by_key.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  json::array failed_recent;
  for (const auto& [k, n] : ranked) failed_recent.push_back(json::object{{"key", k}, {"count", n}});
  db::Params ep = scope;
  ep.emplace_back(kMaxSignInEvents);
  auto events = ctx.db().query(std::string(kColumns) + where.substr(1) +
                                   " AND operation IN ('LOGIN', 'LOGIN_FAILED', 'LOGOUT') ORDER BY id DESC LIMIT ?",
                               ep);
  json::array event_list;
  for (const auto& r : events.rows) event_list.push_back(entry(r));
  return json_reply(json::object{
      {"sessions", std::move(list)}, {"failed_recent", std::move(failed_recent)}, {"events", std::move(event_list)}});
}

// A record's history is open to whoever may read the record through its kind's reader (its
// permission, and its per-record rule: a private calendar's event, a colleague's punch), and to
// readers of the log for kinds that have no per-record rule. Its children's entries come only of
// the kinds the caller may read in turn. A kind without a reader is the log's readers' alone.
void require_readable_record(RequestContext& ctx, const std::string& app, const std::string& model, std::int64_t id) {
  bool log_reader = ctx.can("audit.log.read");
  const RecordReader* reader = record_readers().find(app, model);
  bool opens = log_reader || (reader && reader->permissions.empty());
  if (reader)
    for (const auto& code : reader->permissions) opens = opens || ctx.can(code);
  if (!opens) throw ApiError::forbidden("Permesso negato: non si può leggere questo record.");
  if (!reader || !reader->records) return;
  auto ids = reader->records(ctx);
  if (!ids) return;
  db::Params p = ids->params;
  p.emplace_back(id);
  // The same answer as the record's own routes give: one the caller does not see is not there.
  if (ctx.db().query("SELECT 1 FROM (" + ids->sql + ") visible WHERE visible.id = ?", p).empty())
    throw ApiError::not_found("Record non trovato.");
}

http::Response history(RequestContext& ctx) {
  const std::string& app = ctx.param("app");
  const std::string& model = ctx.param("model");
  std::int64_t id = ctx.id_param();
  require_readable_record(ctx, app, model, id);
  std::string where =
      "WHERE company_id = ? AND ((app = ? AND model = ? AND object_id = ?) OR (parent_model = ? AND parent_id = ?))";
  db::Params p{ctx.company_id(), app, model, id, model, id};
  add_readable(ctx, where, p);
  p.emplace_back(kMaxHistory);
  auto rows = ctx.db().query(std::string(kColumns) + where + " ORDER BY id DESC LIMIT ?", p);
  json::array out;
  for (const auto& r : rows.rows) out.push_back(entry(r));
  return json_reply(std::move(out));
}

http::Response chain(RequestContext& ctx) {
  AuditVerification v = verify_audit_chain(ctx.db());
  std::string message = v.ok ? "Registro integro: " + std::to_string(v.checked) + " voci verificate."
                             : "Registro alterato a partire dalla voce #" +
                                   (v.first_bad_id ? std::to_string(*v.first_bad_id) : std::string("?")) + ".";
  return json_reply(json::object{{"ok", v.ok},
                                 {"checked", v.checked},
                                 {"first_bad_id", v.first_bad_id ? json::value(*v.first_bad_id) : json::value(nullptr)},
                                 {"problem", v.problem},
                                 {"message", message}});
}

void install(Router& router, Services&) {
  router.add("GET", "/audit/logs", Access::permission_code("audit.log.read"), logs);
  router.add("GET", "/audit/logs.csv", Access::permission_code("audit.log.read"), logs_csv).offload = true;
  router.add("GET", "/audit/users/{id}/activity", Access::permission_code("audit.log.read"), activity);
  router.add("GET", "/audit/sessions", Access::permission_code("audit.log.read"), sessions);
  router.add("GET", "/audit/history/{app}/{model}/{id}", Access::signed_in(), history);
  // Walks the whole chain: long on a large log, and only for those who answer for the installation.
  router.add("GET", "/audit/verify", Access::superuser(), chain).offload = true;
}

}  // namespace

Module audit_module() {
  return Module{
      .name = "audit",
      .install = install,
  };
}

}  // namespace keldra
