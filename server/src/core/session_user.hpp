#pragma once
// The signed-in user as a request sees it: who, which company, which permissions. Sessions and
// users produce it; the request context carries it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldra {

struct SessionUser {
  std::int64_t id = 0;
  std::int64_t session_id = 0;
  std::string username;
  bool is_active = false;
  bool is_superuser = false;
  bool is_admin_operational = false;
  bool totp_setup_required = false;
  std::optional<std::int64_t> company_id;
  std::vector<std::string> permissions;  // sorted

  bool is_admin() const { return is_superuser || is_admin_operational; }
  bool can(std::string_view code) const;
};

}  // namespace keldra
