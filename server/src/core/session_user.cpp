/*
 * Decides whether a session user holds a permission code.
 */
#include "core/session_user.hpp"

#include <algorithm>

namespace keldra {

bool SessionUser::can(std::string_view code) const {
  // Checked first, so an inactive admin is refused too.
  if (!is_active) return false;
  if (is_admin()) return true;
  return std::binary_search(permissions.begin(), permissions.end(), code);
}

}  // namespace keldra
