/*
 * Builds the SessionUser a request carries from a user row and that user's permission rows;
 * load_session_user reads the row by id, while session_user_from_row also reads it from queries
 * that join users to other tables.
 */
#include "core/session_user_load.hpp"

#include <algorithm>
#include <string>

#include "core/services.hpp"

namespace keldra {

SessionUser session_user_from_row(db::Connection& conn, Services& services, const db::Row& row, std::size_t i) {
  SessionUser u;
  u.id = row.integer(i);
  u.username = row.text(i + 1);
  u.is_active = row.boolean(i + 2);
  u.is_superuser = row.boolean(i + 3);
  u.is_admin_operational = row.boolean(i + 4);
  u.company_id = row.opt_integer(i + 5);
  bool enrolled = row.boolean(i + 6);
  // Setup is asked only of an active admin without an authenticator, while totp_required_admins is
  // absent, "true" or "1".
  u.totp_setup_required =
      u.is_active && u.is_admin() && !enrolled && services.settings.flag("totp_required_admins", true);
  auto perms = conn.query("SELECT code FROM user_permissions WHERE user_id = ? ORDER BY code", {u.id});
  for (const auto& p : perms.rows) u.permissions.push_back(p.text(0));
  std::sort(u.permissions.begin(), u.permissions.end());
  return u;
}

std::optional<SessionUser> load_session_user(db::Connection& conn, Services& services, std::int64_t user_id) {
  auto r = conn.query(std::string("SELECT ") + kSessionUserColumns + " FROM users u WHERE u.id = ?", {user_id});
  if (r.empty()) return std::nullopt;
  return session_user_from_row(conn, services, r.first(), 0);
}

}  // namespace keldra
