#pragma once
// Bearer-token sessions. Only the token's SHA-256 is stored; a session ends when revoked, after
// an idle period without requests, or at its absolute expiry, whichever comes first.
#include <boost/json/array.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "core/session_user.hpp"
#include "db/database.hpp"

namespace keldra {

struct Services;

struct IssuedSession {
  std::int64_t id = 0;
  std::string token;
  std::string expires_at;
};

struct SessionOrigin {
  std::string client_kind;  // DESKTOP or MOBILE
  std::string terminal_id;
  std::string ip_address;
  std::string user_agent;
};

IssuedSession open_session(db::Connection& conn, Services& services, std::int64_t user_id, const SessionOrigin& origin);
// `touch`: the request counts as activity (an event stream's re-check does not, so that an open
// but forgotten window still ends at the idle limit).
std::optional<SessionUser> authenticate_token(db::Connection& conn, Services& services, const std::string& token,
                                              bool touch = true);
void revoke_session(db::Connection& conn, std::int64_t session_id);

// Ends every open session of the user except `keep` (the caller's own, when it stays open) and
// returns how many ended. Every path that ends a user's sessions goes through here, so that
// anything holding on to a session's user has one place to forget it.
std::int64_t end_user_sessions(db::Connection& conn, std::int64_t user_id,
                               std::optional<std::int64_t> keep = std::nullopt);

// Deletes the sessions that ended (signed out, expired or idle) before `before` (an ISO instant);
// returns how many went.
std::int64_t delete_sessions_ended_before(db::Connection& conn, const std::string& before);

// The user's sessions still usable (neither ended, expired nor idle), newest first: id, client_kind,
// terminal_id, ip_address, user_agent, created_at, last_seen_at, current (== `current_session`) and
// new_ip (the address was not used by this user in the 180 days before the session began).
boost::json::array open_sessions(db::Connection& conn, Services& services, std::int64_t user_id,
                                 std::int64_t current_session);

}  // namespace keldra
