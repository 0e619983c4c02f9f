#pragma once
// The users module: user administration routes (users_routes.cpp), the predefined permission
// profiles (profiles.cpp) and its demo data (demo.cpp).
#include <string>
#include <vector>

#include "core/permissions.hpp"

namespace keldra {
class DemoSeed;
}

namespace keldra::users {

struct Profile {
  std::string key;
  std::string label;
  std::string description;
};
const std::vector<Profile>& profiles();
// The codes of the catalogue that the profile grants, sorted; 400 for a key that is no profile.
std::vector<std::string> profile_codes(const std::string& key, const PermissionCatalogue& catalogue);

void seed_demo(DemoSeed& seed);

}  // namespace keldra::users
