// The user administration: users of the company, their personal data, their permissions one by
// one or by predefined profile, and the account actions an administrator takes for them (password,
// activation, authenticator, sessions). The rules that stop a user gaining a right nobody gave him
// are all here, on the server.
#include <algorithm>
#include <boost/json.hpp>
#include <set>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/services.hpp"
#include "core/sessions.hpp"
#include "core/users.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/module.hpp"
#include "modules/users/users.hpp"
#include "request/context.hpp"

namespace keldra::users {
namespace {

namespace json = boost::json;

// Personal data: member, column, label, longest accepted.
struct Field {
  // Serves as both the JSON member and the users column; update splices it straight into SQL text,
  // so it must stay a fixed identifier taken from kPersonal.
  const char* name;
  // Compared with std::string::size, so the limit counts bytes of the UTF-8 text, not characters.
  std::size_t max_length;
};
// create reads these by index (0 first_name through 5 job_title), so reordering the array changes
// which NewUser member each body field lands in.
constexpr Field kPersonal[] = {{"first_name", 150}, {"last_name", 150},  {"email", 254},
                               {"phone", 50},       {"department", 150}, {"job_title", 150}};

// Shared by user_json and list_users so both give the same shape. last_login is the newest
// session's created_at, or null for a user with no session rows, since MAX over no rows is null.
const char* const kUserColumns =
    "u.id, u.username, u.first_name, u.last_name, u.email, u.phone, u.department, u.job_title, u.is_active, "
    "u.is_superuser, u.is_admin_operational, u.version, u.company_id, u.resource_id, "
    "(SELECT MAX(s.created_at) FROM auth_sessions s WHERE s.user_id = u.id) AS last_login";

// Turns a row selected with kUserColumns into the API form of a user. It runs one extra query per
// user for the permissions, so list_users issues one query per listed user on top of the list
// itself.
json::object user_from_row(db::Connection& conn, const db::Row& row) {
  // Maps a nullable column to JSON null, otherwise to the value v the caller already built.
  auto optional = [&row](const char* c, json::value v) { return row.is_null(c) ? json::value(nullptr) : v; };
  json::object o;
  o["id"] = row.integer("id");
  o["username"] = row.text("username");
  for (const auto& f : kPersonal) o[f.name] = row.text(f.name);
  o["is_active"] = row.boolean("is_active");
  o["is_superuser"] = row.boolean("is_superuser");
  o["is_admin_operational"] = row.boolean("is_admin_operational");
  json::array perms;
  // Ordered by code, like the list load_target builds, so both views of a user's permissions
  // agree.
  auto p = conn.query("SELECT code FROM user_permissions WHERE user_id = ? ORDER BY code", {row.integer("id")});
  for (const auto& r : p.rows) perms.emplace_back(r.text(0));
  o["permissions"] = std::move(perms);
  o["last_login"] = optional("last_login", json::value(row.text("last_login")));
  o["version"] = row.integer("version");
  o["company_id"] = optional("company_id", json::value(row.integer("company_id")));
  o["resource_id"] = optional("resource_id", json::value(row.integer("resource_id")));
  return o;
}

// The target as the rules need it.
struct Target {
  std::int64_t id = 0;
  std::string username;
  bool is_superuser = false;
  bool is_admin_operational = false;
  // Empty for a user without a company. The comparison in load_target then never matches the
  // caller's company, so such a user is visible only to superusers.
  std::optional<std::int64_t> company_id;
  // Sorted by code, because load_target reads them with ORDER BY. apply_permissions feeds them to
  // set_symmetric_difference, which needs sorted input.
  std::vector<std::string> permissions;
};

// A user the caller may see: superusers see every company's, others only their own company's;
// deleted users are gone for everyone. 404 otherwise, whether or not the id exists.
Target load_target(RequestContext& ctx, std::int64_t id) {
  // Selects only the columns the rank and company rules need; the full reply row comes later from
  // user_json.
  auto r = ctx.db().query(
      "SELECT id, username, is_superuser, is_admin_operational, company_id FROM users WHERE id = ? AND deleted_at IS "
      "NULL",
      {id});
  if (r.empty()) throw ApiError::not_found("Utente non trovato.");
  const auto& row = r.first();
  // The positional indexes must match the column order of the SELECT above.
  Target t{row.integer(0), row.text(1), row.boolean(2), row.boolean(3), row.opt_integer(4), {}};
  if (!ctx.user().is_superuser && t.company_id != std::optional<std::int64_t>(ctx.company_id()))
    throw ApiError::not_found("Utente non trovato.");
  // The ORDER BY here is what keeps Target::permissions sorted.
  auto p = ctx.db().query("SELECT code FROM user_permissions WHERE user_id = ? ORDER BY code", {id});
  for (const auto& pr : p.rows) t.permissions.push_back(pr.text(0));
  return t;
}

// Applies no deleted_at or company filter. Every caller passes either an id that load_target has
// just accepted or the id create_user returned.
json::object user_json(RequestContext& ctx, std::int64_t id) {
  auto r = ctx.db().query(std::string("SELECT ") + kUserColumns + " FROM users u WHERE u.id = ?", {id});
  if (r.empty()) throw ApiError::not_found("Utente non trovato.");
  return user_from_row(ctx.db(), r.first());
}

// Every refusal is a 403 whose body carries a reason: superuser_target, admin_target, not_held or
// self. The reason sits beside the Italian message so a client can tell the cases apart.
ApiError refused(const char* reason, std::string message) {
  return ApiError(403, "forbidden", std::move(message), json::object{{"reason", reason}});
}

// Only a superuser acts on a superuser, only an administrator on an operational administrator.
void require_rank(const SessionUser& editor, const Target& t) {
  if (t.is_superuser && !editor.is_superuser)
    throw refused("superuser_target", "Solo un superuser può modificare un superuser.");
  if (t.is_admin_operational && !editor.is_admin())
    throw refused("admin_target", "Solo un amministratore può modificare un amministratore operativo.");
}

// Every action on someone else's account (password, e-mail, activation, authenticator, sessions,
// deletion) passes here: whoever could take over or shut out an account must hold at least what
// its owner holds, or the action would hand him rights nobody gave him. `what` completes
// "non puoi …" in the refusal.
void require_reach(const SessionUser& editor, const Target& t, std::string_view what) {
  require_rank(editor, t);
  // Administrators, and users acting on their own account, skip the permission comparison; the
  // rank check above still applies to them. Otherwise the target's codes are walked in sorted
  // order, and the refusal names the first one the editor lacks.
  if (editor.is_admin() || editor.id == t.id) return;
  for (const auto& c : t.permissions)
    if (!editor.can(c))
      throw refused("not_held",
                    "L'utente ha permessi che non possiedi (" + c + "): non puoi " + std::string(what) + ".");
}

// `what` completes "Non puoi …".
void require_other(const SessionUser& editor, const Target& t, std::string_view what) {
  // Each route that calls both calls this one before require_reach. Acting on oneself is therefore
  // refused as self, before any rank or permission rule is tried.
  if (editor.id == t.id) throw refused("self", "Non puoi " + std::string(what) + ".");
}

// Treats an absent member and a null one alike: an error when the member is required, an empty
// string when it is not. Callers therefore cannot tell an omitted optional member from an empty
// one.
std::string text_member(const json::object& body, const char* name, bool required) {
  const json::value* v = body.if_contains(name);
  if (!v || v->is_null()) {
    if (required) throw ApiError::validation(name, std::string("Il campo \"") + name + "\" è obbligatorio.");
    return {};
  }
  if (!v->is_string()) throw ApiError::validation(name, std::string("Il campo \"") + name + "\" deve essere un testo.");
  return std::string(v->as_string());
}

// Has no default: a missing member is as much an error as a non-boolean one.
bool bool_member(const json::object& body, const char* name) {
  const json::value* v = body.if_contains(name);
  if (!v || !v->is_bool())
    throw ApiError::validation(name, std::string("Il campo \"") + name + "\" deve essere vero o falso.");
  return v->as_bool();
}

// Trims only spaces, not tabs or newlines, and measures the length after trimming. Absent or null
// yields an empty string. Example: "  a@b " becomes "a@b" and passes the e-mail test, which asks
// only for an @ and no inner space.
std::string checked_personal(const json::object& body, const Field& f) {
  std::string v = text_member(body, f.name, false);
  // Surrounding blanks are never meant.
  v.erase(0, v.find_first_not_of(' '));
  while (!v.empty() && v.back() == ' ') v.pop_back();
  if (v.size() > f.max_length)
    throw ApiError::validation(f.name, std::string("Il campo \"") + f.name + "\" è troppo lungo (al massimo " +
                                           std::to_string(f.max_length) + " caratteri).");
  if (std::string_view(f.name) == "email" && !v.empty() &&
      (v.find('@') == std::string::npos || v.find(' ') != std::string::npos))
    throw ApiError::validation("email", "Indirizzo email non valido: " + v + ".");
  return v;
}

// The person resource a user is: a Person of the user's own company, or nothing.
std::optional<std::int64_t> checked_person(RequestContext& ctx, const json::value& v,
                                           std::optional<std::int64_t> company) {
  // null unlinks the user. Any other non-integer, a numeric string included, is a validation
  // error.
  if (v.is_null()) return std::nullopt;
  if (!v.is_int64()) throw ApiError::validation("resource_id", "La persona collegata deve essere un id o null.");
  // Filtering by company makes a resource of another company look like a missing one. The type
  // must also be RTYPE001, the type the error message calls Persona; both cases give the same
  // message.
  auto r = ctx.db().query(
      "SELECT t.type_id FROM asset_resource r JOIN asset_resource_type t ON t.id = r.type_id "
      "WHERE r.id = ? AND r.company_id = ?",
      {v.as_int64(), company.value_or(0)});
  if (r.empty() || r.first().text(0) != "RTYPE001")
    throw ApiError::validation("resource_id",
                               "La persona collegata deve essere una risorsa di tipo Persona della stessa azienda.");
  return v.as_int64();
}

// Every code must be in the catalogue, and this check runs before any write. Duplicates collapse
// and the result comes out sorted, as apply_permissions needs. An empty array is accepted and
// means no permissions at all.
std::vector<std::string> codes_member(const json::object& body, const PermissionCatalogue& catalogue) {
  const json::value* v = body.if_contains("codes");
  if (!v || !v->is_array()) throw ApiError::validation("codes", "\"codes\" deve essere un elenco di permessi.");
  std::set<std::string> codes;
  for (const auto& c : v->as_array()) {
    if (!c.is_string()) throw ApiError::validation("codes", "\"codes\" deve essere un elenco di permessi.");
    std::string code(c.as_string());
    if (!catalogue.contains(code)) throw ApiError::validation("codes", "Permesso sconosciuto: " + code + ".");
    codes.insert(code);
  }
  return {codes.begin(), codes.end()};
}

// One grants or revokes only what one holds; a change of one's own permissions is refused, so that
// nobody removes himself from the user administration.
void apply_permissions(RequestContext& ctx, const Target& t, std::vector<std::string> codes) {
  const SessionUser& editor = ctx.user();
  // Rank is checked before self, so a lower-ranked editor facing a superuser or an operational
  // administrator gets the rank refusal.
  require_rank(editor, t);
  require_other(editor, t, "modificare i tuoi stessi permessi");
  // set_symmetric_difference needs both lists sorted: codes is sorted here, t.permissions by
  // load_target. Example: current {a,b} and requested {b,c} give changed {a,c}. The editor must
  // hold both a and c, while b, which does not change, is not checked.
  std::sort(codes.begin(), codes.end());
  std::vector<std::string> changed;
  std::set_symmetric_difference(codes.begin(), codes.end(), t.permissions.begin(), t.permissions.end(),
                                std::back_inserter(changed));
  // Gathers every missing code instead of stopping at the first, so the refusal lists them all.
  std::vector<std::string> not_held;
  for (const auto& c : changed)
    if (!editor.can(c)) not_held.push_back(c);
  if (!not_held.empty()) {
    std::string list;
    for (const auto& c : not_held) list += (list.empty() ? "" : ", ") + c;
    throw refused("not_held", "Puoi concedere o revocare solo i permessi che possiedi: " + list + ".");
  }
  // Nothing is written, audited or announced when the lists are equal, so saving an unchanged list
  // leaves the audit log alone.
  if (changed.empty()) return;
  // Replaces the whole list rather than patching it. The audit records the full before and after
  // lists, not just the difference.
  replace_user_permissions(ctx.db(), t.id, codes);
  AuditEntry e{"PERMISSION_CHANGE", "users", "User", t.id, t.username};
  json::array before, after;
  for (const auto& c : t.permissions) before.emplace_back(c);
  for (const auto& c : codes) after.emplace_back(c);
  record_change(e, "permissions", before, after);
  ctx.audit(e);
  ctx.announce("/kuvo/users/" + std::to_string(t.id));
}

http::Response list_users(RequestContext& ctx) {
  std::string sql = std::string("SELECT ") + kUserColumns + " FROM users u WHERE u.deleted_at IS NULL";
  db::Params params;
  // Non-superusers see only their own company, the same scope load_target enforces. The list is
  // ordered by username without regard to case.
  if (!ctx.user().is_superuser) {
    sql += " AND u.company_id = ?";
    params.push_back(ctx.company_id());
  }
  sql += " ORDER BY LOWER(u.username)";
  auto r = ctx.db().query(sql, params);
  json::array out;
  for (const auto& row : r.rows) out.push_back(user_from_row(ctx.db(), row));
  return json_reply(out);
}

// Presets are sent with key, label and description only. Their codes are worked out against the
// catalogue by profile_codes when a preset is applied or used at creation.
http::Response catalog(RequestContext& ctx) {
  const auto& catalogue = ctx.services().permissions;
  json::array perms;
  for (const auto& e : catalogue.entries())
    perms.push_back(json::object{
        {"code", e.code}, {"app", e.app}, {"model", e.model}, {"action", e.action}, {"description", e.description}});
  json::array presets;
  for (const auto& p : profiles())
    presets.push_back(json::object{{"key", p.key}, {"label", p.label}, {"description", p.description}});
  return json_reply(json::object{{"permissions", std::move(perms)}, {"presets", std::move(presets)}});
}

// Every body member and the preset are checked before ctx.write. resource_id is checked inside it,
// after create_user has returned the new id.
http::Response create(RequestContext& ctx) {
  const json::object& body = ctx.body();
  NewUser u;
  u.username = text_member(body, "username", true);
  u.password = text_member(body, "password", true);
  u.first_name = checked_personal(body, kPersonal[0]);
  u.last_name = checked_personal(body, kPersonal[1]);
  u.email = checked_personal(body, kPersonal[2]);
  u.phone = checked_personal(body, kPersonal[3]);
  u.department = checked_personal(body, kPersonal[4]);
  u.job_title = checked_personal(body, kPersonal[5]);
  // The new user is always put in the caller's company, even when the caller is a superuser.
  u.company_id = ctx.company_id();
  std::string preset = text_member(body, "preset", false);
  if (!preset.empty()) {
    // A preset may bring only codes the creator holds. The refusal names the first missing code
    // and adds "e altri" when more are missing.
    u.permissions = profile_codes(preset, ctx.services().permissions);
    std::vector<std::string> not_held;
    for (const auto& c : u.permissions)
      if (!ctx.user().can(c)) not_held.push_back(c);
    if (!not_held.empty())
      throw refused("not_held", "Il profilo " + preset + " contiene permessi che non possiedi: " + not_held.front() +
                                    (not_held.size() > 1 ? " e altri." : "."));
  }
  return ctx.write([&] {
    std::int64_t id = create_user(ctx.db(), ctx.services().permissions, u);
    if (const json::value* r = body.if_contains("resource_id")) {
      auto person = checked_person(ctx, *r, u.company_id);
      if (person) ctx.db().query("UPDATE users SET resource_id = ? WHERE id = ?", {*person, id});
    }
    AuditEntry e{"CREATE", "users", "User", id, u.username};
    // Only the preset key is audited, not the codes it expanded to.
    if (!preset.empty()) record_change(e, "preset", nullptr, json::value(preset));
    ctx.audit(e);
    ctx.announce("/kuvo/users/" + std::to_string(id));
    return json_reply(user_json(ctx, id), 201);
  });
}

// Optimistic locking: the client sends the version it read, and a different stored version is
// refused as stale. The version rises once per request, and only when some field actually changed.
http::Response update(RequestContext& ctx) {
  const json::object& body = ctx.body();
  const json::value* v = body.if_contains("version");
  if (!v || !v->is_int64())
    throw ApiError::validation("version", "La versione (\"version\") deve essere un numero intero.");
  std::int64_t expected = v->as_int64();
  return ctx.write([&] {
    Target t = load_target(ctx, ctx.id_param());
    // One's own personal data is one's own to keep current.
    if (ctx.user().id != t.id) require_reach(ctx.user(), t, "modificarne l'anagrafica");
    json::object before = user_json(ctx, t.id);
    if (before["version"].as_int64() != expected) throw ApiError::stale_version();
    AuditEntry e{"UPDATE", "users", "User", t.id, t.username};
    for (const auto& f : kPersonal) {
      // Only members present in the body are touched. A member sent as null clears the field to
      // empty text, because checked_personal returns an empty string for null.
      if (!body.contains(f.name)) continue;
      std::string value = checked_personal(body, f);
      // A value equal to the stored one is neither written nor audited.
      if (before[f.name].as_string() == value) continue;
      ctx.db().query(std::string("UPDATE users SET ") + f.name + " = ? WHERE id = ?", {value, t.id});
      record_change(e, f.name, before[f.name], json::value(value));
    }
    if (const json::value* r = body.if_contains("resource_id")) {
      auto person = checked_person(ctx, *r, t.company_id);
      json::value after = person ? json::value(*person) : json::value(nullptr);
      // Compares the JSON forms, so null against null, or the same id, counts as no change.
      if (before["resource_id"] != after) {
        ctx.db().query("UPDATE users SET resource_id = ? WHERE id = ?",
                       {person ? db::Param(*person) : db::Param(db::Null{}), t.id});
        record_change(e, "resource_id", before["resource_id"], after);
      }
    }
    if (!e.changes.empty()) {
      // Bumps the version once, however many fields changed in this request.
      ctx.db().query("UPDATE users SET updated_at = ?, version = version + 1 WHERE id = ?", {now_utc_iso(), t.id});
      ctx.audit(e);
      ctx.announce("/kuvo/users/" + std::to_string(t.id));
    }
    return json_reply(user_json(ctx, t.id));
  });
}

http::Response reset_password(RequestContext& ctx) {
  std::string password = text_member(ctx.body(), "new_password", true);
  return ctx.write([&] {
    Target t = load_target(ctx, ctx.id_param());
    const SessionUser& editor = ctx.user();
    require_other(editor, t, "reimpostare da qui la tua stessa password");
    require_reach(editor, t, "reimpostarne la password");
    set_password(ctx.db(), t.id, password);
    AuditEntry e{"UPDATE", "users", "User", t.id, t.username};
    // Records that the password changed, with empty before and after values, so no password text
    // reaches the audit log.
    record_change(e, "password", "", "");
    ctx.audit(e);
    return no_content();
  });
}

http::Response set_active(RequestContext& ctx) {
  bool active = bool_member(ctx.body(), "is_active");
  return ctx.write([&] {
    Target t = load_target(ctx, ctx.id_param());
    require_other(ctx.user(), t, active ? "riattivare il tuo stesso utente" : "disattivare il tuo stesso utente");
    require_reach(ctx.user(), t, active ? "riattivarlo" : "disattivarlo");
    set_user_active(ctx.db(), t.id, active);
    AuditEntry e{"UPDATE", "users", "User", t.id, t.username};
    // The old value is taken as the opposite of the requested one. The write and the audit happen
    // here without comparing against the current state.
    record_change(e, "is_active", !active, active);
    ctx.audit(e);
    ctx.announce("/kuvo/users/" + std::to_string(t.id));
    return json_reply(user_json(ctx, t.id));
  });
}

http::Response set_admin(RequestContext& ctx) {
  bool admin = bool_member(ctx.body(), "is_admin_operational");
  return ctx.write([&] {
    Target t = load_target(ctx, ctx.id_param());
    const SessionUser& editor = ctx.user();
    require_other(editor, t, "cambiare il tuo stesso flag di amministratore");
    require_reach(editor, t, "cambiarne il flag di amministratore");
    // Checked after require_reach, so rank and permission refusals come first.
    if (t.is_superuser) throw refused("superuser_target", "Un superuser ha già tutti i permessi.");
    // The flag is every permission: only who holds every permission hands it out or takes it back.
    if (!editor.is_admin())
      throw refused("not_held", "Solo un amministratore può concedere o revocare il flag di amministratore operativo.");
    // Writes, audits and announces only on a real change; the reply is the current user either
    // way.
    if (t.is_admin_operational != admin) {
      set_admin_operational(ctx.db(), t.id, admin);
      AuditEntry e{"PERMISSION_CHANGE", "users", "User", t.id, t.username};
      record_change(e, "is_admin_operational", !admin, admin);
      ctx.audit(e);
      ctx.announce("/kuvo/users/" + std::to_string(t.id));
    }
    return json_reply(user_json(ctx, t.id));
  });
}

http::Response set_super(RequestContext& ctx) {
  bool superuser = bool_member(ctx.body(), "is_superuser");
  return ctx.write([&] {
    Target t = load_target(ctx, ctx.id_param());
    // The route admits superusers only, through Access::superuser. The handler itself adds only
    // the refusal to act on one's own account.
    require_other(ctx.user(), t, "cambiare il tuo stesso flag di superuser");
    if (t.is_superuser != superuser) {
      set_superuser(ctx.db(), t.id, superuser);
      AuditEntry e{"PERMISSION_CHANGE", "users", "User", t.id, t.username};
      record_change(e, "is_superuser", !superuser, superuser);
      ctx.audit(e);
      ctx.announce("/kuvo/users/" + std::to_string(t.id));
    }
    return json_reply(user_json(ctx, t.id));
  });
}

http::Response remove(RequestContext& ctx) {
  return ctx.write([&] {
    Target t = load_target(ctx, ctx.id_param());
    require_other(ctx.user(), t, "eliminare il tuo stesso utente");
    require_reach(ctx.user(), t, "eliminarlo");
    delete_user(ctx.db(), t.id);
    ctx.audit(AuditEntry{"DELETE", "users", "User", t.id, t.username});
    ctx.announce("/kuvo/users/" + std::to_string(t.id));
    return no_content();
  });
}

http::Response sessions(RequestContext& ctx) {
  Target t = load_target(ctx, ctx.id_param());
  // A read, so it runs outside ctx.write. Viewing one's own sessions passes, since require_reach
  // returns early for oneself. The caller's own session id is passed along to open_sessions.
  require_reach(ctx.user(), t, "vederne le sessioni");
  return json_reply(open_sessions(ctx.db(), ctx.services(), t.id, ctx.user().session_id));
}

http::Response revoke_sessions(RequestContext& ctx) {
  return ctx.write([&] {
    Target t = load_target(ctx, ctx.id_param());
    require_other(ctx.user(), t, "chiudere da qui le tue stesse sessioni");
    require_reach(ctx.user(), t, "chiuderne le sessioni");
    // n, the count end_user_sessions returns, goes both into the audit entry and into the reply.
    std::int64_t n = end_user_sessions(ctx.db(), t.id);
    AuditEntry e{"UPDATE", "users", "User", t.id, t.username};
    e.changes["sessions_closed"] = n;
    ctx.audit(e);
    return json_reply(json::object{{"revoked", n}});
  });
}

http::Response totp_reset(RequestContext& ctx) {
  return ctx.write([&] {
    Target t = load_target(ctx, ctx.id_param());
    require_other(ctx.user(), t, "azzerare da qui la tua stessa app di autenticazione");
    require_reach(ctx.user(), t, "azzerarne l'app di autenticazione");
    reset_totp(ctx.db(), t.id);
    AuditEntry e{"UPDATE", "users", "User", t.id, t.username};
    e.changes["authenticator"] = json::object{{"before", "attivata"}, {"after", "azzerata"}};
    ctx.audit(e);
    return no_content();
  });
}

http::Response save_permissions(RequestContext& ctx) {
  auto codes = codes_member(ctx.body(), ctx.services().permissions);
  return ctx.write([&] {
    // The target is loaded inside ctx.write, so the permissions apply_permissions compares are
    // read within the same write that replaces them.
    Target t = load_target(ctx, ctx.id_param());
    apply_permissions(ctx, t, codes);
    return json_reply(user_json(ctx, t.id));
  });
}

// An unknown preset key fails in profile_codes, before the write begins. With add true, the
// profile's codes are merged into the current ones; otherwise they replace them. Example: current
// {x}, profile {y}: add gives {x,y}, replace gives {y}, and the revocation of x then requires the
// editor to hold x.
http::Response apply_preset(RequestContext& ctx) {
  std::string key = text_member(ctx.body(), "preset", true);
  const json::value* add = ctx.body().if_contains("add");
  if (add && !add->is_bool()) throw ApiError::validation("add", "Il campo \"add\" deve essere vero o falso.");
  auto codes = profile_codes(key, ctx.services().permissions);
  return ctx.write([&] {
    Target t = load_target(ctx, ctx.id_param());
    std::vector<std::string> next = codes;
    if (add && add->as_bool()) next.insert(next.end(), t.permissions.begin(), t.permissions.end());
    // Sorting and removing duplicates are needed when add has merged the two lists;
    // apply_permissions then sorts again.
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    apply_permissions(ctx, t, next);
    return json_reply(user_json(ctx, t.id));
  });
}

// Each route names the permission code its caller must hold. The handlers layer company scope,
// rank, reach and the self rule on top of that.
void install(Router& router, Services&) {
  const std::string read = "users.user.read";
  router.add("GET", "/kuvo/catalog", Access::permission_code("users.permission.read"), catalog);
  router.add("GET", "/kuvo/users", Access::permission_code(read), list_users);
  router.add("POST", "/kuvo/users", Access::permission_code("users.user.create"), create);
  router.add("GET", "/kuvo/users/{id}", Access::permission_code(read),
             [](RequestContext& ctx) { return json_reply(user_json(ctx, load_target(ctx, ctx.id_param()).id)); });
  router.add("PUT", "/kuvo/users/{id}", Access::permission_code("users.user.update"), update);
  router.add("DELETE", "/kuvo/users/{id}", Access::permission_code("users.user.delete"), remove);
  // Password, activation, sessions and authenticator all depend on users.user.update. Only the
  // admin flag and the superuser flag have access rules of their own.
  router.add("POST", "/kuvo/users/{id}/password", Access::permission_code("users.user.update"), reset_password);
  router.add("POST", "/kuvo/users/{id}/active", Access::permission_code("users.user.update"), set_active);
  router.add("POST", "/kuvo/users/{id}/admin-operational", Access::permission_code("users.admin_operational.update"),
             set_admin);
  router.add("POST", "/kuvo/users/{id}/superuser", Access::superuser(), set_super);
  router.add("GET", "/kuvo/users/{id}/sessions", Access::permission_code("users.user.update"), sessions);
  router.add("POST", "/kuvo/users/{id}/sessions/revoke", Access::permission_code("users.user.update"), revoke_sessions);
  router.add("POST", "/kuvo/users/{id}/totp/reset", Access::permission_code("users.user.update"), totp_reset);
  router.add("PUT", "/kuvo/users/{id}/permissions", Access::permission_code("users.permission.update"),
             save_permissions);
  router.add("POST", "/kuvo/users/{id}/preset", Access::permission_code("users.permission.update"), apply_preset);
}

}  // namespace
}  // namespace keldra::users

namespace keldra {

// Declares the codes the routes above require: users.user read, create, update and delete;
// users.permission read and update; users.admin_operational update.
Module users_module() {
  return Module{
      .name = "users",
      // A user's person is a resource of the registry.
      .dependencies = {"asset"},
      .permissions = {{"users.user", {"read", "create", "update", "delete"}, "Utenti"},
                      {"users.permission", {"read", "update"}, "Permessi degli utenti"},
                      {"users.admin_operational", {"update"}, "Flag di amministratore operativo"}},
      .install = users::install,
      .demo = users::seed_demo,
  };
}

}  // namespace keldra
