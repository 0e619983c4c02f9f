/*
 * Manages user accounts on top of db::Connection: it checks new passwords and user names, writes
 * users, their permission codes and their company, and guards the rules that span accounts. Any
 * action that changes what a user may do goes through rights_changed, which bumps the row's
 * version and updated_at and then calls access_changed. Actions that can let someone in or keep
 * them out call end_user_sessions after their write. Disabling, demoting and deleting first ask
 * keep_one_superuser, so a refusal comes before anything is written. user_record joins
 * load_session_user's view of an account with its name fields and company into the JSON the client
 * reads.
 */
#include "core/users.hpp"

#include <boost/json/array.hpp>

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/permissions.hpp"
#include "core/services.hpp"
#include "core/sessions.hpp"

namespace keldra {

// Its text holds one password per line; the views kept by is_common_password point into it, so it
// must stay valid for the whole run.
std::string_view common_passwords_text();  // embedded at build time

namespace {
// Folds byte by byte with std::tolower, so in the C locale only ASCII letters change case; other
// bytes, such as those of UTF-8 accented letters, stay as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Every password rule answers with the same 400 shape on the field "password", so the client can
// tell the rules apart by details.reason alone.
ApiError password_refused(const char* reason, std::string message) {
  return ApiError(400, "validation", std::move(message), boost::json::object{{"field", "password"}, {"reason", reason}});
}

// Fails when `user_id` is the only active superuser left and is about to stop being one.
void keep_one_superuser(db::Connection& conn, std::int64_t user_id) {
  // Counts the other superusers that are active and not deleted. The user's own row is read
  // separately, because the check matters only when that row is itself an active superuser.
  // Example: with A and B both active superusers, disabling A finds a count of 1 and passes;
  // disabling B afterwards finds 0 and is refused.
  auto r = conn.query(
      "SELECT COUNT(*) FROM users WHERE is_superuser = ? AND is_active = ? AND deleted_at IS NULL AND id <> ?",
      {true, true, user_id});
  auto self = conn.query("SELECT is_superuser AND is_active FROM users WHERE id = ?", {user_id});
  // An unknown id (no row) passes here, and the caller's update then matches no row.
  if (!self.empty() && self.first().boolean(0) && r.first().integer(0) == 0)
    throw ApiError(409, "conflict", "È l'ultimo superuser attivo: non può essere disattivato, eliminato o declassato.",
                   boost::json::object{{"reason", "last_superuser"}});
}

// Every change of what a user may do (codes, flags) ends here: whatever keeps a user's rights
// between requests is to be refreshed at this point.
void rights_changed(db::Connection& conn, std::int64_t user_id) {
  conn.query("UPDATE users SET updated_at = ?, version = version + 1 WHERE id = ?", {now_utc_iso(), user_id});
  access_changed(conn);
}
}  // namespace

bool is_common_password(std::string_view password) {
  // Built once, on the first call. C++ runs this initialiser only once even when several threads
  // call at the same time. Lines are split on '\n' only, empty lines are skipped, and a last line
  // without a newline is still taken.
  static const std::unordered_set<std::string_view> list = [] {
    std::unordered_set<std::string_view> set;
    std::string_view text = common_passwords_text();
    while (!text.empty()) {
      auto nl = text.find('\n');
      std::string_view line = text.substr(0, nl);
      if (!line.empty()) set.insert(line);
      if (nl == std::string_view::npos) break;
      text.remove_prefix(nl + 1);
    }
    return set;
  }();
  // The password is lower-cased before the lookup, so an entry with upper-case letters in the list
  // can never match; "Password1" is found when the list holds "password1".
  return list.count(lower(password)) > 0;
}

// The rules are checked in a fixed order and only the first one broken is reported: a 5-character
// password that equals the user name is refused as too_short. size() counts bytes, so four
// two-byte UTF-8 letters already reach 8.
void check_new_password(const std::string& password, const std::string& username) {
  if (password.size() < kMinPasswordLength)
    throw password_refused("too_short", "La password deve avere almeno " + std::to_string(kMinPasswordLength) +
                                            " caratteri.");
  // An empty user name skips this comparison, leaving only the length and commonness rules.
  if (!username.empty() && lower(password) == lower(username))
    throw password_refused("same_as_username", "La password non può essere uguale al nome utente.");
  if (is_common_password(password))
    throw password_refused("too_common", "La password è tra le più usate e si indovina facilmente: sceglierne un'altra.");
}

std::int64_t create_user(db::Connection& conn, const PermissionCatalogue& catalogue, const NewUser& u) {
  // The name is checked before any query: 1 to 150 bytes, with no space and no control byte below
  // 0x20 (tab and newline included). Other bytes, UTF-8 letters among them, are allowed.
  if (u.username.empty() || u.username.size() > 150 ||
      std::any_of(u.username.begin(), u.username.end(), [](char c) { return c == ' ' || static_cast<unsigned char>(c) < 0x20; }))
    throw ApiError::validation("username", "Nome utente non valido: da 1 a 150 caratteri, senza spazi.");
  check_new_password(u.password, u.username);
  for (const auto& p : u.permissions)
    if (!catalogue.contains(p)) throw ApiError::validation("permissions", "Permesso sconosciuto: " + p);
  // find_user_id compares in lower case, so "Alice" is refused when "alice" exists, inactive or
  // soft-deleted accounts included.
  if (find_user_id(conn, u.username)) throw ApiError::conflict("Esiste già un utente \"" + u.username + "\".");
  std::string now = now_utc_iso();
  // A missing company is bound as SQL NULL, not as 0.
  auto company = u.company_id ? db::Param(*u.company_id) : db::Param(db::Null{});
  auto res = conn.query(
      "INSERT INTO users (company_id, username, password_hash, first_name, last_name, job_title, email, phone, "
      "department, is_superuser, is_admin_operational, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      {company, u.username, crypto::hash_password(u.password), u.first_name, u.last_name, u.job_title, u.email,
       u.phone, u.department, u.is_superuser, u.is_admin_operational, now, now});
  std::int64_t id = res.first().integer(0);
  // Writes the codes and, through rights_changed, bumps the new row's version and updated_at right
  // after the insert.
  replace_user_permissions(conn, id, u.permissions);
  return id;
}

void set_password(db::Connection& conn, std::int64_t user_id, const std::string& password,
                  std::optional<std::int64_t> keep) {
  // The stored name is read so that the same-as-username rule applies to the account being
  // changed. An unknown id is a 404 before anything is written.
  auto r = conn.query("SELECT username FROM users WHERE id = ?", {user_id});
  if (r.empty()) throw ApiError::not_found("Utente non trovato.");
  check_new_password(password, r.first().text(0));
  conn.query("UPDATE users SET password_hash = ?, updated_at = ?, version = version + 1 WHERE id = ?",
             {crypto::hash_password(password), now_utc_iso(), user_id});
  // Whoever knew the old password is out.
  end_user_sessions(conn, user_id, keep);
}

void set_user_active(db::Connection& conn, std::int64_t user_id, bool active) {
  if (active) {
    // Only reactivation is barred for a soft-deleted row (deleted_at set); disabling instead must
    // leave an active superuser.
    auto r = conn.query("SELECT deleted_at IS NOT NULL FROM users WHERE id = ?", {user_id});
    if (!r.empty() && r.first().boolean(0)) throw ApiError::conflict("L'utente è stato eliminato: non si riattiva.");
  } else {
    keep_one_superuser(conn, user_id);
  }
  // The update runs after the checks, so a refused change writes nothing and ends no session.
  conn.query("UPDATE users SET is_active = ?, updated_at = ?, version = version + 1 WHERE id = ?",
             {active, now_utc_iso(), user_id});
  // Enabling ends sessions too: whatever was open before the account was disabled stays closed.
  end_user_sessions(conn, user_id);
}

void set_superuser(db::Connection& conn, std::int64_t user_id, bool superuser) {
  // The check must run before the update, because keep_one_superuser reads the current flag; after
  // the write the user would no longer count. Promoting needs no check.
  if (!superuser) keep_one_superuser(conn, user_id);
  conn.query("UPDATE users SET is_superuser = ? WHERE id = ?", {superuser, user_id});
  rights_changed(conn, user_id);
}

void set_admin_operational(db::Connection& conn, std::int64_t user_id, bool admin) {
  // No superuser rule applies to this flag, so nothing guards the write.
  conn.query("UPDATE users SET is_admin_operational = ? WHERE id = ?", {admin, user_id});
  rights_changed(conn, user_id);
}

void replace_user_permissions(db::Connection& conn, std::int64_t user_id, const std::vector<std::string>& codes) {
  // Delete then insert leaves exactly `codes`: an empty vector removes every code, and ON CONFLICT
  // DO NOTHING stores a code listed twice only once.
  conn.query("DELETE FROM user_permissions WHERE user_id = ?", {user_id});
  for (const auto& p : codes)
    conn.query("INSERT INTO user_permissions (user_id, code) VALUES (?, ?) ON CONFLICT DO NOTHING", {user_id, p});
  rights_changed(conn, user_id);
}

void clear_totp(db::Connection& conn, std::int64_t user_id) {
  // totp_last_step goes back to 0 because verify accepts only a step greater than the stored one.
  // A fresh enrolment then accepts any positive step instead of having to beat the previous
  // authenticator's last step.
  conn.query(
      "UPDATE users SET totp_secret = NULL, totp_pending_secret = NULL, totp_confirmed_at = NULL, "
      "totp_last_step = 0, updated_at = ?, version = version + 1 WHERE id = ?",
      {now_utc_iso(), user_id});
  // Recovery codes belong to the authenticator being removed, so they go with it.
  conn.query("DELETE FROM recovery_codes WHERE user_id = ?", {user_id});
}

void reset_totp(db::Connection& conn, std::int64_t user_id) {
  clear_totp(conn, user_id);
  // An old session could otherwise enrol a new authenticator and lock the owner out.
  end_user_sessions(conn, user_id);
}

void delete_user(db::Connection& conn, std::int64_t user_id) {
  // The superuser check comes first, so the last active superuser is refused with last_superuser
  // even when he has also acted.
  keep_one_superuser(conn, user_id);
  // Every change anyone makes is logged with its author: a user absent from the log as an author
  // has left no trace in other records. A failed sign-in under his name is someone else's act.
  auto acted =
      conn.query("SELECT 1 FROM audit_log WHERE user_id = ? AND operation <> 'LOGIN_FAILED' LIMIT 1", {user_id});
  if (!acted.empty())
    throw ApiError(409, "conflict",
                   "L'utente ha già operato: non si può eliminare, perché i registri devono conservarne il nome. "
                   "Disattivarlo invece.",
                   boost::json::object{{"reason", "has_activity"}});
  end_user_sessions(conn, user_id);
  // The row itself is removed, not marked with deleted_at as set_user_active expects of
  // soft-deleted users.
  conn.query("DELETE FROM users WHERE id = ?", {user_id});
}

std::optional<std::int64_t> find_user_id(db::Connection& conn, const std::string& username) {
  // Matches in any case and does not filter on deleted_at or is_active, so every stored row keeps
  // its name taken.
  auto r = conn.query("SELECT id FROM users WHERE LOWER(username) = LOWER(?)", {username});
  if (r.empty()) return std::nullopt;
  return r.first().integer(0);
}

std::int64_t create_company(db::Connection& conn, const std::string& name, bool is_default) {
  std::string now = now_utc_iso();
  auto r = conn.query(
      "INSERT INTO companies (company_name, is_default, created_at, updated_at) VALUES (?, ?, ?, ?) RETURNING id",
      {name, is_default, now, now});
  return r.first().integer(0);
}

std::int64_t default_company_id(db::Connection& conn) {
  // When several companies are marked default, the one with the lowest id wins. When there are
  // none, one is created and marked default, so later calls return it.
  auto r = conn.query("SELECT id FROM companies WHERE is_default = ? ORDER BY id LIMIT 1", {true});
  if (!r.empty()) return r.first().integer(0);
  return create_company(conn, "Azienda", true);
}

boost::json::object user_record(db::Connection& conn, Services& services, std::int64_t user_id) {
  // An unknown id is a 404 here, before the second query runs.
  auto su = load_session_user(conn, services, user_id);
  if (!su) throw ApiError::not_found("Utente non trovato.");
  // The LEFT JOIN keeps users without a company: c.id and c.company_name then come back NULL,
  // which becomes "company": null below.
  auto r = conn.query(
      "SELECT u.first_name, u.last_name, u.job_title, c.id, c.company_name, u.resource_id FROM users u "
      "LEFT JOIN companies c ON c.id = u.company_id WHERE u.id = ?",
      {user_id});
  const auto& row = r.first();
  boost::json::object o;
  o["id"] = su->id;
  o["username"] = su->username;
  o["first_name"] = row.text(0);
  o["last_name"] = row.text(1);
  o["job_title"] = row.text(2);
  o["is_active"] = su->is_active;
  o["is_superuser"] = su->is_superuser;
  o["is_admin_operational"] = su->is_admin_operational;
  boost::json::array perms;
  for (const auto& p : su->permissions) perms.emplace_back(p);
  o["permissions"] = std::move(perms);
  if (row.is_null(3)) {
    o["company"] = nullptr;
  } else {
    o["company"] = boost::json::object{{"id", row.integer(3)}, {"company_name", row.text(4)}};
  }
  o["totp_setup_required"] = su->totp_setup_required;
  // The person resource the user is, when linked: "— io —" in forms that name a person.
  o["resource_id"] = row.is_null(5) ? boost::json::value(nullptr) : boost::json::value(row.integer(5));
  return o;
}

}  // namespace keldra
