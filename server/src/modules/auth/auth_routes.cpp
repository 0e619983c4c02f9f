// Sign-in with password and one-time code, the session, sign-out and authenticator enrolment; the
// account's own security (password change, authenticator, open sessions).
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <algorithm>
#include <cctype>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/services.hpp"
#include "core/sessions.hpp"
#include "core/totp.hpp"
#include "core/users.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/module.hpp"
#include "render/qr_svg.hpp"
#include "request/context.hpp"

namespace keldra {
namespace {

namespace json = boost::json;

// Each call to new_recovery_codes deletes all of a user's codes and issues exactly this many new
// ones.
constexpr int kRecoveryCodeCount = 10;
constexpr std::size_t kTotpSecretBytes = 20;  // 160 bits, as RFC 4226 recommends for SHA-1
// A hash that no password matches, verified for unknown names so that timing does not reveal them.
const std::string& dummy_hash() {
  // Built once, on the first call, from a random 24-character password that is neither stored nor
  // returned; later calls reuse the same hash.
  static const std::string h = crypto::hash_password(crypto::random_password(24));
  return h;
}

// A missing member and a JSON null are treated alike: required fields fail validation, and
// optional ones return an empty string, so callers cannot tell absent from "". A value of any
// other JSON type is rejected even when the field is optional.
std::string text_member(const json::object& body, std::string_view name, bool required) {
  auto it = body.find(name);
  if (it == body.end() || it->value().is_null()) {
    if (required) throw ApiError::validation(name, "Il campo \"" + std::string(name) + "\" è obbligatorio.");
    return {};
  }
  if (!it->value().is_string())
    throw ApiError::validation(name, "Il campo \"" + std::string(name) + "\" deve essere un testo.");
  return std::string(it->value().as_string());
}

// Keeps only letters and digits, lowercased, so "ABCDE-FGH2K" and "abcde fgh2k" both give
// "abcdefgh2k". The same form is hashed when a code is stored and when it is checked, so dashes,
// spaces and case never matter.
std::string normalise_recovery(std::string_view code) {
  std::string out;
  for (char c : code)
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> new_recovery_codes(db::Connection& conn, std::int64_t user_id) {
  // 31 symbols: the letters i, l and o and the digits 0 and 1 do not appear.
  static constexpr std::string_view kAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";
  // Removing the old codes first means a regeneration makes every earlier code, used or unused,
  // stop working. Both callers run this inside ctx.write, so the delete and the inserts share one
  // write.
  conn.query("DELETE FROM recovery_codes WHERE user_id = ?", {user_id});
  std::vector<std::string> codes;
  std::string now = now_utc_iso();
  for (int i = 0; i < kRecoveryCodeCount; ++i) {
    std::string code;
    // Ten random symbols with a dash before the sixth, for example "abcde-fgh23", which is 11
    // characters.
    for (std::size_t j = 0; j < 10; ++j) {
      if (j == 5) code += '-';
      code += kAlphabet[crypto::random_below(kAlphabet.size())];
    }
    // Only the SHA-256 of the normalised code is stored, so the plain codes exist only in the
    // returned vector.
    conn.query("INSERT INTO recovery_codes (user_id, code_hash, created_at) VALUES (?, ?, ?)",
               {user_id, crypto::sha256_hex(normalise_recovery(code)), now});
    codes.push_back(code);
  }
  return codes;
}

ApiError too_many(int seconds) {
  // Rounds up to whole minutes: 60 seconds gives "1 minuto" and 61 seconds gives "2 minuti".
  // Callers only pass a wait above zero.
  int minutes = (seconds + 59) / 60;
  return ApiError(429, "too_many_attempts",
                  "Troppi tentativi non riusciti: riprovare tra " + std::to_string(minutes) +
                      (minutes == 1 ? " minuto." : " minuti."));
}

// Wrong passwords count against the user name wherever they are typed (sign-in, or the account's
// own forms with a session that may be stolen), so that one budget of guesses covers them all.
std::string password_throttle_key(std::string_view username) {
  // Lowercasing makes "Admin" and "admin" share one budget, matching the case-insensitive
  // LOWER(username) lookup in login.
  std::string key(username);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

// secret stays empty when the user row is missing or the chosen column is NULL. last_step is the
// step of the last accepted code.
struct TotpState {
  std::optional<std::string> secret;  // base32, opened
  std::int64_t last_step = 0;
};

// column is pasted into the SQL text; the callers pass only the literals "totp_secret" and
// "totp_pending_secret". last_step is always read from totp_last_step, whichever column is chosen.
TotpState load_totp(db::Connection& conn, Services& services, std::int64_t user_id, const char* column) {
  auto r = conn.query(std::string("SELECT ") + column + ", totp_last_step FROM users WHERE id = ?", {user_id});
  TotpState s;
  if (r.empty() || r.first().is_null(0)) return s;
  // Reverses services.secrets.seal, which totp_setup uses to store the secret. A value that cannot
  // be opened throws instead of being treated as having no authenticator.
  s.secret = services.secrets.open(r.first().text(0));
  if (!s.secret) throw std::runtime_error("authenticator secret cannot be opened: was the server key replaced?");
  s.last_step = r.first().integer(1);
  return s;
}

// Accepts a current code (each 30-second step once) or an unused recovery code.
bool accept_second_factor(db::Connection& conn, Services& services, std::int64_t user_id, const std::string& code) {
  TotpState st = load_totp(conn, services, user_id, "totp_secret");
  if (!st.secret) return false;
  // Spaces are dropped, so "123 456" counts as six digits.
  std::string digits;
  for (char c : code)
    if (c != ' ') digits += c;
  // Exactly six digits go down the authenticator path, and a failure there returns false without
  // trying recovery codes. Any other input is tried as a recovery code.
  if (digits.size() == 6 && std::all_of(digits.begin(), digits.end(), ::isdigit)) {
    auto key = totp::base32_decode(*st.secret);
    // A stored secret that does not decode as base32 counts as a wrong code. On success verify
    // returns the step it matched, and that step is stored next.
    auto step = key ? totp::verify(*key, digits, now_unix_seconds(), st.last_step) : std::nullopt;
    if (!step) return false;
    // The condition on the stored step makes a concurrent replay of the same code lose.
    auto r = conn.query("UPDATE users SET totp_last_step = ? WHERE id = ? AND totp_last_step < ?",
                        {*step, user_id, *step});
    // affected is 1 only when the stored step was still lower than this one, so of two requests
    // carrying the same code only one succeeds.
    return r.affected == 1;
  }
  std::string norm = normalise_recovery(code);
  if (norm.empty()) return false;
  // The used_at IS NULL condition together with the affected == 1 check lets each recovery code
  // succeed once, even when two requests race.
  auto r = conn.query("UPDATE recovery_codes SET used_at = ? WHERE user_id = ? AND code_hash = ? AND used_at IS NULL",
                      {now_utc_iso(), user_id, crypto::sha256_hex(norm)});
  return r.affected == 1;
}

// Starts from the request's actor and replaces the terminal and user fields with those of the
// sign-in attempt, so the entry names the account being signed into. The reason is recorded only
// when it is non-empty, so a successful LOGIN carries none.
void audit_login(RequestContext& ctx, const std::string& operation, std::optional<std::int64_t> user_id,
                 const std::string& username, std::optional<std::int64_t> company_id, const std::string& terminal,
                 const std::string& reason) {
  AuditActor a = ctx.actor();
  a.terminal_id = terminal;
  a.user_id = user_id;
  a.username = username;
  a.company_id = company_id;
  AuditEntry e{operation, "auth", "User", user_id, username};
  if (!reason.empty()) e.changes["reason"] = reason;
  write_audit(ctx.db(), e, a);
}

// Runs the sign-in in a fixed order: read and tidy the fields, check the throttle for this name
// and address, look the user up, verify the password, then the active flag, then maintenance mode,
// then the second factor, and only then open a session. Unknown user, wrong password, inactive
// user and wrong one-time code each charge the throttle and write a LOGIN_FAILED audit entry,
// while maintenance mode and a missing one-time code do neither.
http::Response login(RequestContext& ctx, Services& services) {
  const json::object& body = ctx.body();
  std::string username = text_member(body, "username", true);
  std::string password = text_member(body, "password", true);
  std::string otp = text_member(body, "otp", false);
  std::string terminal = text_member(body, "terminal_id", false);
  std::string kind = text_member(body, "client_kind", false);
  // Any value other than exactly "MOBILE", including an empty one, becomes "DESKTOP".
  kind = kind == "MOBILE" ? "MOBILE" : "DESKTOP";
  // Trims only space characters. A name made only of spaces becomes empty, because
  // find_first_not_of returns npos and erase(0, npos) clears the whole string.
  username.erase(0, username.find_first_not_of(' '));
  while (!username.empty() && username.back() == ' ') username.pop_back();
  if (username.empty()) throw ApiError::validation("username", "Inserire il nome utente.");
  // A terminal_id in the body takes precedence over ctx.terminal(), and it is cut to 64 bytes.
  if (terminal.empty()) terminal = ctx.terminal();
  if (terminal.size() > 64) terminal.resize(64);

  std::string throttle_key = password_throttle_key(username);
  const std::string& address = ctx.request().remote_address;
  // The throttle is checked before any query or hashing, keyed by the lowercased name and the
  // client address.
  if (int wait = services.throttle.wait_seconds(throttle_key, address); wait > 0) throw too_many(wait);

  db::Connection& conn = ctx.db();
  auto row = conn.query(
      "SELECT id, username, password_hash, is_active, is_superuser, is_admin_operational, company_id, "
      "totp_secret IS NOT NULL FROM users WHERE LOWER(username) = LOWER(?)",
      {username});
  // Charges the throttle and writes the failure audit entry through ctx.write. The caller then
  // throws its own error.
  auto fail = [&](const std::string& reason, std::optional<std::int64_t> uid, std::optional<std::int64_t> company) {
    services.throttle.failure(throttle_key, address);
    ctx.write([&] { audit_login(ctx, "LOGIN_FAILED", uid, username, company, terminal, reason); });
  };
  if (row.empty()) {
    // The result is ignored: the hash check only gives an unknown name roughly the cost of a wrong
    // password, and both cases return the same code and message.
    crypto::verify_password(dummy_hash(), password);
    fail("unknown user", std::nullopt, std::nullopt);
    throw ApiError(401, "invalid_credentials", "Nome utente o password non validi.");
  }
  const auto& u = row.first();
  std::int64_t user_id = u.integer(0);
  std::optional<std::int64_t> company = u.opt_integer(6);
  if (!crypto::verify_password(u.text(2), password)) {
    fail("wrong password", user_id, company);
    throw ApiError(401, "invalid_credentials", "Nome utente o password non validi.");
  }
  // The active flag is checked after the password, so account_disabled is shown only to someone
  // who already knows the password.
  if (!u.boolean(3)) {
    fail("inactive user", user_id, company);
    throw ApiError(401, "account_disabled", "Utente disattivato: rivolgersi all'amministratore.");
  }
  bool admin = u.boolean(4) || u.boolean(5);
  // Superusers and operational administrators pass. The flag defaults to false when the setting is
  // absent.
  if (!admin && services.settings.flag("maintenance_mode", false))
    throw ApiError(503, "maintenance", "Il sistema è in manutenzione: possono accedere solo gli amministratori.");

  if (u.boolean(7)) {
    // A blank code is not charged as a failure: the client is only asked for the code.
    if (otp.find_first_not_of(' ') == std::string::npos)
      throw ApiError(401, "totp_required", "Inserire il codice dell'app di autenticazione.");
    // Runs inside a write because success updates totp_last_step or marks a recovery code as used.
    if (!ctx.write([&] { return accept_second_factor(conn, services, user_id, otp); })) {
      fail("wrong one-time code", user_id, company);
      throw ApiError(401, "totp_invalid", "Codice non valido o già usato.");
    }
  }
  // Clearing the throttle, opening the session, writing the audit entry and building the reply all
  // happen in one write. throttle.success takes only the name key, not the address.
  return ctx.write([&] {
    services.throttle.success(throttle_key);
    SessionOrigin origin{kind, terminal, address, ctx.request().header_or("user-agent")};
    IssuedSession s = open_session(conn, services, user_id, origin);
    // u.text(1) is the stored spelling of the name, not the one typed.
    audit_login(ctx, "LOGIN", user_id, u.text(1), company, terminal, "");
    json::object out;
    out["token"] = s.token;
    out["expires_at"] = s.expires_at;
    out["user"] = user_record(conn, services, user_id);
    return json_reply(out);
  });
}

// Declared here because totp_setup calls it before its definition further down.
void require_password(RequestContext& ctx, Services& services, const std::string& password, std::string_view field);

// Writes a new secret only to totp_pending_secret, sealed, and leaves an active authenticator
// untouched; if one is already active the call fails with a conflict. Each call replaces the
// pending secret, so only the QR code from the latest call can be confirmed.
http::Response totp_setup(RequestContext& ctx, Services& services) {
  const SessionUser& user = ctx.user();
  // A session alone must not bind a new authenticator: a stolen one would lock the owner out. The
  // forced enrolment is the exception: that session was just opened with the password, and it can
  // do nothing else until it enrols.
  if (!user.totp_setup_required) require_password(ctx, services, text_member(ctx.body(), "password", true), "password");
  return ctx.write([&] {
    auto r = ctx.db().query("SELECT totp_secret IS NOT NULL FROM users WHERE id = ?", {user.id});
    if (r.first().boolean(0))
      throw ApiError::conflict("L'app di autenticazione è già attiva: disattivarla prima di configurarne una nuova.");
    std::string secret = totp::base32_encode(crypto::random_bytes(kTotpSecretBytes));
    ctx.db().query("UPDATE users SET totp_pending_secret = ? WHERE id = ?", {services.secrets.seal(secret), user.id});
    // The project_name setting takes precedence over the configured project name.
    std::string issuer = services.settings.get("project_name").value_or(services.config.project_name);
    json::object out;
    out["qr_svg"] = qr_svg(totp::provisioning_uri(issuer, user.username, secret));
    out["secret"] = secret;
    return json_reply(out);
  });
}

// Checks a code against the pending secret, then promotes it to totp_secret, records the matched
// step so the same code cannot also be used to sign in, and returns fresh recovery codes. This
// response is the only place the codes appear in plain text.
http::Response totp_confirm(RequestContext& ctx, Services& services) {
  const SessionUser& user = ctx.user();
  std::string code = text_member(ctx.body(), "code", true);
  // A separate budget per user id, independent of the password budget.
  const std::string key = "totp-confirm:" + std::to_string(user.id);
  if (int wait = services.throttle.wait_seconds(key, ctx.request().remote_address); wait > 0) throw too_many(wait);
  return ctx.write([&] {
    TotpState pending = load_totp(ctx.db(), services, user.id, "totp_pending_secret");
    if (!pending.secret)
      throw ApiError::conflict("Nessuna configurazione in corso: ricominciare dalla configurazione dell'app.");
    auto secret = totp::base32_decode(*pending.secret);
    // A last step of 0 is passed because no code has been accepted yet for the pending secret.
    auto step = secret ? totp::verify(*secret, code, now_unix_seconds(), 0) : std::nullopt;
    if (!step) {
      services.throttle.failure(key, ctx.request().remote_address);
      throw ApiError::validation("code", "Codice non valido: controllare l'ora del telefono e riprovare.");
    }
    ctx.db().query(
        "UPDATE users SET totp_secret = totp_pending_secret, totp_pending_secret = NULL, totp_confirmed_at = ?, "
        "totp_last_step = ?, version = version + 1 WHERE id = ?",
        {now_utc_iso(), *step, user.id});
    access_changed(ctx.db());  // no longer asked to set up the authenticator
    auto codes = new_recovery_codes(ctx.db(), user.id);
    AuditEntry e{"UPDATE", "auth", "User", user.id, user.username};
    e.changes["authenticator"] = json::object{{"before", "disattivata"}, {"after", "attivata"}};
    ctx.audit(e);
    json::array list;
    for (auto& c : codes) list.emplace_back(c);
    return json_reply(json::object{{"recovery_codes", std::move(list)}});
  });
}

// The account's own security: password, authenticator, open sessions.

// A wrong current password counts as a failed sign-in, so the forms cannot be used to guess it.
void require_password(RequestContext& ctx, Services& services, const std::string& password, std::string_view field) {
  // Same key as in login, so wrong passwords here and at sign-in use up one shared budget for the
  // name.
  const std::string key = password_throttle_key(ctx.user().username);
  const std::string& address = ctx.request().remote_address;
  if (int wait = services.throttle.wait_seconds(key, address); wait > 0) throw too_many(wait);
  auto r = ctx.db().query("SELECT password_hash FROM users WHERE id = ?", {ctx.user().id});
  // A missing user row is handled like a wrong password. field tells the client which input to
  // mark.
  if (r.empty() || !crypto::verify_password(r.first().text(0), password)) {
    services.throttle.failure(key, address);
    throw ApiError(400, "invalid_password", "La password attuale non è corretta.", json::object{{"field", field}});
  }
}

// A per-user budget kept apart from the password one. A successful code is consumed by
// accept_second_factor, and both callers run this inside ctx.write together with the change it
// allows.
void require_code(RequestContext& ctx, Services& services, const std::string& code) {
  const std::string key = "account-code:" + std::to_string(ctx.user().id);
  const std::string& address = ctx.request().remote_address;
  if (int wait = services.throttle.wait_seconds(key, address); wait > 0) throw too_many(wait);
  if (!accept_second_factor(ctx.db(), services, ctx.user().id, code)) {
    services.throttle.failure(key, address);
    throw ApiError::validation("code", "Codice non valido o già usato.");
  }
}

http::Response change_password(RequestContext& ctx, Services& services) {
  // Only the current password is checked here; the new one is passed on to set_password as it is.
  std::string current = text_member(ctx.body(), "current_password", true);
  std::string next = text_member(ctx.body(), "new_password", true);
  require_password(ctx, services, current, "current_password");
  return ctx.write([&] {
    // The other sessions end: whoever signed in with the old password is out; this one stays.
    set_password(ctx.db(), ctx.user().id, next, ctx.user().session_id);
    AuditEntry e{"UPDATE", "auth", "User", ctx.user().id, ctx.user().username};
    // Empty strings are passed as both values, so no password text reaches the audit entry.
    record_change(e, "password", "", "");
    ctx.audit(e);
    return no_content();
  });
}

// A single query reads the flag, the confirmation time and, through a subquery, the number of
// unused recovery codes. When no authenticator is active, confirmed_at is null and recovery_left
// is 0, whatever rows remain.
http::Response totp_status(RequestContext& ctx, Services& services) {
  const SessionUser& user = ctx.user();
  auto r = ctx.db().query(
      "SELECT totp_secret IS NOT NULL, totp_confirmed_at, "
      "(SELECT COUNT(*) FROM recovery_codes c WHERE c.user_id = u.id AND c.used_at IS NULL) FROM users u WHERE u.id = ?",
      {user.id});
  const auto& row = r.first();
  bool enabled = row.boolean(0);
  json::object out;
  out["enabled"] = enabled;
  out["confirmed_at"] = enabled && !row.is_null(1) ? json::value(row.text(1)) : json::value(nullptr);
  out["recovery_left"] = enabled ? row.integer(2) : 0;
  // True only for administrators, and it defaults to true when the setting is missing.
  out["required"] = user.is_admin() && services.settings.flag("totp_required_admins", true);
  return json_reply(out);
}

http::Response totp_disable(RequestContext& ctx, Services& services) {
  std::string password = text_member(ctx.body(), "password", true);
  std::string code = text_member(ctx.body(), "code", true);
  // The password is checked before the code, so a wrong password leaves the code unspent.
  require_password(ctx, services, password, "password");
  return ctx.write([&] {
    require_code(ctx, services, code);
    clear_totp(ctx.db(), ctx.user().id);
    // Without an authenticator an administrator's sessions may enrol one with no password (the
    // forced enrolment): only the one that turned it off stays open.
    end_user_sessions(ctx.db(), ctx.user().id, ctx.user().session_id);
    AuditEntry e{"UPDATE", "auth", "User", ctx.user().id, ctx.user().username};
    e.changes["authenticator"] = json::object{{"before", "attivata"}, {"after", "disattivata"}};
    ctx.audit(e);
    return no_content();
  });
}

// Needs an active authenticator plus either a current code or an unused recovery code. The
// recovery code spent here is then deleted along with all the others by new_recovery_codes.
http::Response totp_recovery(RequestContext& ctx, Services& services) {
  std::string code = text_member(ctx.body(), "code", true);
  return ctx.write([&] {
    auto r = ctx.db().query("SELECT totp_secret IS NOT NULL FROM users WHERE id = ?", {ctx.user().id});
    if (!r.first().boolean(0)) throw ApiError::conflict("L'app di autenticazione non è attiva.");
    require_code(ctx, services, code);
    auto codes = new_recovery_codes(ctx.db(), ctx.user().id);
    AuditEntry e{"UPDATE", "auth", "User", ctx.user().id, ctx.user().username};
    e.changes["recovery_codes"] = json::object{{"before", "***"}, {"after", "rigenerati"}};
    ctx.audit(e);
    json::array list;
    for (auto& c : codes) list.emplace_back(c);
    return json_reply(json::object{{"recovery_codes", std::move(list)}});
  });
}

// The user_id condition limits the call to the caller's own sessions. Another user's session, an
// already revoked one and an unknown id all give the same 404. Nothing excludes the current
// session.
http::Response close_session(RequestContext& ctx) {
  std::int64_t id = ctx.id_param();
  return ctx.write([&] {
    auto r = ctx.db().query("SELECT 1 FROM auth_sessions WHERE id = ? AND user_id = ? AND revoked_at IS NULL",
                            {id, ctx.user().id});
    if (r.empty()) throw ApiError::not_found("Sessione non trovata.");
    revoke_session(ctx.db(), id);
    AuditEntry e{"LOGOUT", "auth", "User", ctx.user().id, ctx.user().username};
    e.changes["session"] = id;
    ctx.audit(e);
    return no_content();
  });
}

http::Response revoke_others(RequestContext& ctx) {
  return ctx.write([&] {
    // n is the number of sessions end_user_sessions closed. It is both audited and returned.
    std::int64_t n = end_user_sessions(ctx.db(), ctx.user().id, ctx.user().session_id);
    AuditEntry e{"LOGOUT", "auth", "User", ctx.user().id, ctx.user().username};
    e.changes["sessions_closed"] = n;
    ctx.audit(e);
    return json_reply(json::object{{"revoked", n}});
  });
}

// GET /auth/totp uses Access::enrolling(), like setup and confirm; every other account route uses
// Access::signed_in().
void install_account(Router& router, Services& services) {
  router.add("POST", "/auth/change-password", Access::signed_in(),
             [&services](RequestContext& ctx) { return change_password(ctx, services); });
  router.add("GET", "/auth/totp", Access::enrolling(),
             [&services](RequestContext& ctx) { return totp_status(ctx, services); });
  router.add("POST", "/auth/totp/disable", Access::signed_in(),
             [&services](RequestContext& ctx) { return totp_disable(ctx, services); });
  router.add("POST", "/auth/totp/recovery", Access::signed_in(),
             [&services](RequestContext& ctx) { return totp_recovery(ctx, services); });
  router.add("GET", "/auth/sessions", Access::signed_in(), [&services](RequestContext& ctx) {
    return json_reply(open_sessions(ctx.db(), services, ctx.user().id, ctx.user().session_id));
  });
  router.add("DELETE", "/auth/sessions/{id}", Access::signed_in(), close_session);
  router.add("POST", "/auth/sessions/revoke-others", Access::signed_in(), revoke_others);
}

void install(Router& router, Services& services) {
  // Only sign-in is open to anyone. The routes for the current user, sign-out and authenticator
  // enrolment use Access::enrolling().
  router.add("POST", "/auth/login", Access::anyone(), [&services](RequestContext& ctx) { return login(ctx, services); });
  router.add("GET", "/auth/me", Access::enrolling(), [&services](RequestContext& ctx) {
    return json_reply(user_record(ctx.db(), services, ctx.user().id));
  });
  router.add("POST", "/auth/logout", Access::enrolling(), [](RequestContext& ctx) {
    // Revokes only the session that made the request.
    ctx.write([&] {
      revoke_session(ctx.db(), ctx.user().session_id);
      ctx.audit(AuditEntry{"LOGOUT", "auth", "User", ctx.user().id, ctx.user().username});
    });
    return no_content();
  });
  router.add("POST", "/auth/totp/setup", Access::enrolling(),
             [&services](RequestContext& ctx) { return totp_setup(ctx, services); });
  router.add("POST", "/auth/totp/confirm", Access::enrolling(),
             [&services](RequestContext& ctx) { return totp_confirm(ctx, services); });
  install_account(router, services);
}

}  // namespace

// The only part visible outside this file: it registers install as the auth module's entry point.
Module auth_module() {
  return Module{
      .name = "auth",
      .install = install,
  };
}

}  // namespace keldra
