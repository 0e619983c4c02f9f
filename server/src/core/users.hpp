#pragma once
// Users, their permissions and their company, as the server stores them. Used by the API, the
// command line, the first start and the demo data alike.
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/permissions.hpp"
#include "core/session_user.hpp"
#include "core/session_user_load.hpp"
#include "db/database.hpp"

namespace keldra {

struct Services;

struct NewUser {
  std::string username;
  std::string password;
  std::string first_name;
  std::string last_name;
  std::string job_title;
  std::string email;
  std::string phone;
  std::string department;
  bool is_superuser = false;
  bool is_admin_operational = false;
  std::optional<std::int64_t> company_id;
  std::vector<std::string> permissions;
};

// Shortest password accepted anywhere a password is set.
constexpr std::size_t kMinPasswordLength = 8;

// Refuses a password shorter than the minimum, equal to the user name (in any case) or among the
// most common passwords; the 400 names the rule in details.reason (too_short, same_as_username,
// too_common).
void check_new_password(const std::string& password, const std::string& username);
bool is_common_password(std::string_view password);

// Throws ApiError (validation, conflict) for a bad name, a refused password, an unknown permission
// or a name already taken.
std::int64_t create_user(db::Connection& conn, const PermissionCatalogue& catalogue, const NewUser& user);

// The actions on an account, shared by the API and the command line. Each one that can let in or
// keep out someone ends the user's sessions (all of them, or all but `keep`).
void set_password(db::Connection& conn, std::int64_t user_id, const std::string& password,
                  std::optional<std::int64_t> keep = std::nullopt);
// Removes the authenticator and its recovery codes and ends every session.
void reset_totp(db::Connection& conn, std::int64_t user_id);
// Removes the authenticator and its recovery codes; the sessions stay (its owner turning it off).
void clear_totp(db::Connection& conn, std::int64_t user_id);
// Ends every session either way. 409 (reason last_superuser) when it would leave no active superuser.
void set_user_active(db::Connection& conn, std::int64_t user_id, bool active);
// 409 (reason last_superuser) when it would leave no active superuser.
void set_superuser(db::Connection& conn, std::int64_t user_id, bool superuser);
void set_admin_operational(db::Connection& conn, std::int64_t user_id, bool admin);
// The one writer of a user's permission codes (codes are checked against the catalogue by the caller).
void replace_user_permissions(db::Connection& conn, std::int64_t user_id, const std::vector<std::string>& codes);
// Removes the user for good, ending every session. 409 (reason has_activity) when the audit log
// records something the user did: the records that name him must keep his name, so such a user is
// disabled instead; 409 (reason last_superuser) for the last active superuser.
void delete_user(db::Connection& conn, std::int64_t user_id);

std::optional<std::int64_t> find_user_id(db::Connection& conn, const std::string& username);

// The installation's default company, created on first use.
std::int64_t default_company_id(db::Connection& conn);
std::int64_t create_company(db::Connection& conn, const std::string& name, bool is_default);

// The user record that the client reads (`GET /auth/me`, sign-in reply).
boost::json::object user_record(db::Connection& conn, Services& services, std::int64_t user_id);

}  // namespace keldra
