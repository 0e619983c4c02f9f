#pragma once
// Bearer-token sessions. Only the token's SHA-256 is stored; a session ends when revoked, after
// an idle period without requests, or at its absolute expiry, whichever comes first.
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

}  // namespace keldra
