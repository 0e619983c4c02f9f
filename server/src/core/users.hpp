#pragma once
// Users, their permissions and their company, as the server stores them. Used by the API, the
// command line, the first start and the demo data alike.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/permissions.hpp"
#include "core/session_user.hpp"
#include "db/database.hpp"

namespace keldra {

struct Services;

struct NewUser {
  std::string username;
  std::string password;
  std::string first_name;
  std::string last_name;
  std::string job_title;
  bool is_superuser = false;
  bool is_admin_operational = false;
  std::optional<std::int64_t> company_id;
  std::vector<std::string> permissions;
};

// Shortest password accepted anywhere a password is set.
constexpr std::size_t kMinPasswordLength = 10;

// Throws ApiError (validation, conflict) for a bad name, a short password, an unknown permission
// or a name already taken.
std::int64_t create_user(db::Connection& conn, const PermissionCatalogue& catalogue, const NewUser& user);
void set_password(db::Connection& conn, std::int64_t user_id, const std::string& password);
// Both end every open session of the user.
void reset_totp(db::Connection& conn, std::int64_t user_id);
void set_user_active(db::Connection& conn, std::int64_t user_id, bool active);
void end_user_sessions(db::Connection& conn, std::int64_t user_id);
std::optional<std::int64_t> find_user_id(db::Connection& conn, const std::string& username);

// The installation's default company, created on first use.
std::int64_t default_company_id(db::Connection& conn);
std::int64_t create_company(db::Connection& conn, const std::string& name, bool is_default);

// The user columns that `session_user_from_row` reads, in its order, for queries that join users as "u".
inline constexpr const char* kSessionUserColumns =
    "u.id, u.username, u.is_active, u.is_superuser, u.is_admin_operational, u.company_id, u.totp_secret IS NOT NULL";
SessionUser session_user_from_row(db::Connection& conn, Services& services, const db::Row& row, std::size_t first);

// Loads what a request needs to know about a user; nullopt when the user does not exist.
std::optional<SessionUser> load_session_user(db::Connection& conn, Services& services, std::int64_t user_id);
// The user record that the client reads (`GET /auth/me`, sign-in reply).
boost::json::object user_record(db::Connection& conn, Services& services, std::int64_t user_id);

}  // namespace keldra
