#include "core/sessions.hpp"

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "core/change_relay.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/services.hpp"
#include "core/session_user_load.hpp"

namespace keldra {
namespace {
// last_seen_at is refreshed at most this often, so that reads do not turn into writes.
constexpr std::int64_t kTouchIntervalMs = 60 * 1000;

// The sessions this process has checked lately, by token hash, so that most requests read
// nothing to know their user. Every change of access clears it: `access_changed`, heard from every
// process through the change relay on PostgreSQL; on SQLite, whose messages stay within a process,
// the access epoch that the command line raises too (see `catch_up`). An entry also lapses after a
// minute, for a change made in the database by hand.
struct CachedSession {
  std::int64_t id = 0;
  std::int64_t last_seen_ms = 0;
  std::int64_t expires_ms = 0;
  bool enrolled = false;  // the authenticator is set up
  SessionUser user;
  std::chrono::steady_clock::time_point loaded_at;
};

class SessionCache {
 public:
  std::uint64_t generation() {
    std::lock_guard lock(mutex_);
    return generation_;
  }
  std::optional<CachedSession> find(const std::string& hash, std::chrono::steady_clock::duration lifetime) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(hash);
    if (it == entries_.end()) return std::nullopt;
    if (std::chrono::steady_clock::now() - it->second.loaded_at >= lifetime) {
      entries_.erase(it);
      return std::nullopt;
    }
    return it->second;
  }
  // Kept only when nothing changed access since `generation` was read, before the rows were:
  // what they said may already be out of date.
  void store(const std::string& hash, CachedSession s, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    if (entries_.size() >= kMaxEntries) entries_.clear();
    entries_.insert_or_assign(hash, std::move(s));
  }
  void erase(const std::string& hash) {
    std::lock_guard lock(mutex_);
    entries_.erase(hash);
  }
  void touched(const std::string& hash, std::int64_t last_seen_ms) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(hash); it != entries_.end()) it->second.last_seen_ms = last_seen_ms;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    clear_locked();
  }
  // The access epoch as a connection just read it: forgets everything when it moved on. A value
  // older than one already seen (read by a request that began earlier) changes nothing.
  void seen_epoch(std::int64_t epoch) {
    std::lock_guard lock(mutex_);
    if (epoch <= epoch_) return;
    epoch_ = epoch;
    clear_locked();
  }

 private:
  void clear_locked() {
    ++generation_;
    entries_.clear();
  }
  static constexpr std::size_t kMaxEntries = 20000;
  std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::int64_t epoch_ = -1;
  std::unordered_map<std::string, CachedSession> entries_;
};

// Per process, as the tokens it has checked are.
SessionCache& session_cache() {
  static SessionCache cache;
  return cache;
}

constexpr std::chrono::seconds kCacheLifetime{60};

// SQLite: a change of access made by another process (the command line) reaches this one through
// the access epoch. SQLite tells a connection, without reading a table, whether any other
// connection committed since it last asked; only then is the epoch read.
void catch_up(db::Connection& conn, SessionCache& cache) {
  if (conn.dialect() != db::Dialect::kSqlite || !conn.changed_elsewhere()) return;
  auto r = conn.query("SELECT value FROM access_epoch WHERE id = 1");
  if (!r.empty()) cache.seen_epoch(r.first().integer(0));
}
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
                                              TokenCheck check) {
  if (token.size() != 64) return std::nullopt;
  std::string hash = crypto::sha256_hex(token);
  SessionCache& cache = session_cache();
  if (check == TokenCheck::kRequest) catch_up(conn, cache);
  std::uint64_t generation = cache.generation();
  std::optional<CachedSession> s;
  if (check == TokenCheck::kRequest) s = cache.find(hash, kCacheLifetime);
  if (!s) {
    // One query for the session and its user, one for the permissions.
    auto r = conn.query(std::string("SELECT s.id, s.last_seen_at, s.expires_at, ") + kSessionUserColumns +
                            " FROM auth_sessions s JOIN users u ON u.id = s.user_id "
                            "WHERE s.token_hash = ? AND s.revoked_at IS NULL",
                        {hash});
    if (r.empty()) {
      cache.erase(hash);
      return std::nullopt;
    }
    const auto& row = r.first();
    s.emplace();
    s->id = row.integer(0);
    s->last_seen_ms = parse_utc_iso(row.text(1)).value_or(0);
    s->expires_ms = parse_utc_iso(row.text(2)).value_or(0);
    s->enrolled = row.boolean(3 + 6);
    s->user = session_user_from_row(conn, services, row, 3);
    s->user.session_id = s->id;
    s->loaded_at = std::chrono::steady_clock::now();
    cache.store(hash, *s, generation);
  }
  std::int64_t now = now_unix_millis();
  std::int64_t idle_limit = now - static_cast<std::int64_t>(services.config.session_idle_minutes) * 60 * 1000;
  if (s->expires_ms <= now || s->last_seen_ms < idle_limit || !s->user.is_active) return std::nullopt;
  SessionUser user = std::move(s->user);
  // From the setting as it is now, which has a cache of its own.
  user.totp_setup_required = user.is_admin() && !s->enrolled && services.settings.flag("totp_required_admins", true);
  if (check == TokenCheck::kRequest && s->last_seen_ms < now - kTouchIntervalMs) {
    conn.query("UPDATE auth_sessions SET last_seen_at = ? WHERE id = ?", {utc_iso(now), user.session_id});
    cache.touched(hash, now);
  }
  return user;
}

void revoke_session(db::Connection& conn, std::int64_t session_id) {
  auto r = conn.query("UPDATE auth_sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL",
                      {now_utc_iso(), session_id});
  // The event streams of an ended session close at once, in every server process.
  if (r.affected > 0) access_changed(conn);
}

std::int64_t end_user_sessions(db::Connection& conn, std::int64_t user_id, std::optional<std::int64_t> keep) {
  auto r = conn.query("UPDATE auth_sessions SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL AND id <> ?",
                      {now_utc_iso(), user_id, keep.value_or(0)});
  if (r.affected > 0) access_changed(conn);
  return static_cast<std::int64_t>(r.affected);
}

void access_changed(db::Connection& conn) {
  // This process forgets at the commit itself, before any reply leaves, rather than when the
  // message comes back from the database; the others as the message reaches them.
  conn.after_commit(forget_cached_sessions);
  conn.notify(ChangeRelay::kChannel, ChangeRelay::access_changed_message());
  // SQLite's messages do not leave the process: the server hears the command line this way.
  if (conn.dialect() == db::Dialect::kSqlite) conn.query("UPDATE access_epoch SET value = value + 1 WHERE id = 1");
}

void forget_cached_sessions() { session_cache().clear(); }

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
