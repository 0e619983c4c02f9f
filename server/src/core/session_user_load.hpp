#pragma once
// Reading the signed-in user of a session from the database: sessions and users both need it, so
// it stands apart from both.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/session_user.hpp"
#include "db/database.hpp"

namespace keldra {

struct Services;

// The user columns that `session_user_from_row` reads, in its order, for queries that join users as "u".
inline constexpr const char* kSessionUserColumns =
    "u.id, u.username, u.is_active, u.is_superuser, u.is_admin_operational, u.company_id, u.totp_secret IS NOT NULL";
SessionUser session_user_from_row(db::Connection& conn, Services& services, const db::Row& row, std::size_t first);

// Loads what a request needs to know about a user; nullopt when the user does not exist.
std::optional<SessionUser> load_session_user(db::Connection& conn, Services& services, std::int64_t user_id);

}  // namespace keldra
