#include "core/permissions.hpp"

#include <stdexcept>

namespace keldra {

PermissionCatalogue::PermissionCatalogue() {
  // The audit log is core's: every module writes it, and reading all of it is a right of its own.
  add({"audit.log", {"read"}});
}

void PermissionCatalogue::add(const PermissionEntity& entity) {
  for (const auto& action : entity.actions)
    if (!codes_.insert(entity.entity + "." + action).second)
      throw std::logic_error("permission declared twice: " + entity.entity + "." + action);
}

bool PermissionCatalogue::contains(std::string_view code) const { return codes_.find(code) != codes_.end(); }

}  // namespace keldra
