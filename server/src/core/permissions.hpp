#pragma once
// The catalogue of permission codes `module.entity.action`. Routes may only declare codes from it.
#include <string>
#include <string_view>
#include <vector>

namespace keldra {

const std::vector<std::string>& permission_catalogue();
bool is_known_permission(std::string_view code);

}  // namespace keldra
