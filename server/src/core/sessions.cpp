#include "core/sessions.hpp"

#include "core/change_relay.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/services.hpp"
#include "core/users.hpp"

namespace keldra {
namespace {
// last_seen_at is refreshed at most this often, so that reads do not turn into writes.
constexpr std::int64_t kTouchIntervalMs = 60 * 1000;
}  // namespace

IssuedSession open_session(db::Connection& conn, Services& services, std::int64_t user_id, const SessionOrigin& o) {
  IssuedSession s;
  s.token = crypto::random_token();
  std::int64_t now = now_unix_millis();
  s.expires_at = utc_iso(now + static_cast<std::int64_t>(services.config.session_lifetime_hours) * 3600 * 1000);
  std::string now_iso = utc_iso(now);
  auto r = conn.query(
      "INSERT INTO auth_sessions (user_id, token_hash, client_kind, terminal_id, ip_address, user_agent, created_at, "
      "last_seen_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      {user_id, crypto::sha256_hex(s.token), o.client_kind, o.terminal_id, o.ip_address, o.user_agent.substr(0, 300),
       now_iso, now_iso, s.expires_at});
  s.id = r.first().integer(0);
  return s;
}

std::optional<SessionUser> authenticate_token(db::Connection& conn, Services& services, const std::string& token,
                                              bool touch) {
  if (token.size() != 64) return std::nullopt;
  // One query for the session and its user: this runs on every authenticated request.
  auto r = conn.query(std::string("SELECT s.id, s.last_seen_at, s.expires_at, ") + kSessionUserColumns +
                          " FROM auth_sessions s JOIN users u ON u.id = s.user_id "
                          "WHERE s.token_hash = ? AND s.revoked_at IS NULL",
                      {crypto::sha256_hex(token)});
  if (r.empty()) return std::nullopt;
  const auto& row = r.first();
  std::int64_t now = now_unix_millis();
  std::string now_iso = utc_iso(now);
  std::string idle_limit = utc_iso(now - static_cast<std::int64_t>(services.config.session_idle_minutes) * 60 * 1000);
  if (row.text(2) <= now_iso || row.text(1) < idle_limit) return std::nullopt;
  SessionUser user = session_user_from_row(conn, services, row, 3);
  if (!user.is_active) return std::nullopt;
  user.session_id = row.integer(0);
  if (touch && row.text(1) < utc_iso(now - kTouchIntervalMs))
    conn.query("UPDATE auth_sessions SET last_seen_at = ? WHERE id = ?", {now_iso, user.session_id});
  return user;
}

void revoke_session(db::Connection& conn, std::int64_t session_id) {
  auto r = conn.query("UPDATE auth_sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL",
                      {now_utc_iso(), session_id});
  // The event streams of an ended session close at once, in every server process.
  if (r.affected > 0) conn.notify(ChangeRelay::kChannel, ChangeRelay::sessions_ended_message());
}

std::int64_t end_user_sessions(db::Connection& conn, std::int64_t user_id, std::optional<std::int64_t> keep) {
  auto r = conn.query("UPDATE auth_sessions SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL AND id <> ?",
                      {now_utc_iso(), user_id, keep.value_or(0)});
  if (r.affected > 0) conn.notify(ChangeRelay::kChannel, ChangeRelay::sessions_ended_message());
  return static_cast<std::int64_t>(r.affected);
}

boost::json::array open_sessions(db::Connection& conn, Services& services, std::int64_t user_id,
                                 std::int64_t current_session) {
  std::int64_t now = now_unix_millis();
  std::string idle_limit = utc_iso(now - static_cast<std::int64_t>(services.config.session_idle_minutes) * 60 * 1000);
  auto r = conn.query(
      "SELECT id, client_kind, terminal_id, ip_address, user_agent, created_at, last_seen_at FROM auth_sessions "
      "WHERE user_id = ? AND revoked_at IS NULL AND expires_at > ? AND last_seen_at >= ? ORDER BY id DESC",
      {user_id, utc_iso(now), idle_limit});
  boost::json::array out;
  constexpr std::int64_t kNewIpWindowMs = 180LL * 24 * 3600 * 1000;
  for (const auto& row : r.rows) {
    std::string created = row.text(5);
    // Earlier sessions of the same user from the same address within the window before this one.
    auto seen = conn.query(
        "SELECT 1 FROM auth_sessions WHERE user_id = ? AND ip_address = ? AND id < ? AND created_at >= ? LIMIT 1",
        {user_id, row.text(3), row.integer(0), utc_iso(parse_utc_iso(created).value_or(now) - kNewIpWindowMs)});
    out.push_back(boost::json::object{{"id", row.integer(0)},
                                      {"client_kind", row.text(1)},
                                      {"terminal_id", row.text(2)},
                                      {"ip_address", row.text(3)},
                                      {"user_agent", row.text(4)},
                                      {"created_at", created},
                                      {"last_seen_at", row.text(6)},
                                      {"current", row.integer(0) == current_session},
                                      {"new_ip", seen.empty()}});
  }
  return out;
}

std::int64_t delete_sessions_ended_before(db::Connection& conn, const std::string& before) {
  return conn
      .query("DELETE FROM auth_sessions WHERE revoked_at < ? OR expires_at < ? OR last_seen_at < ?", {before, before, before})
      .affected;
}

}  // namespace keldra
