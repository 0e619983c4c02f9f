/*
 * Builds the catalogue of permission codes, one per entity and action, each with an Italian label.
 * add splits the entity at its first dot into app and model and rejects a code already declared.
 */
#include "core/permissions.hpp"

#include <stdexcept>

namespace keldra {

// Registered first, so a module that declares audit.log with read fails at start.
PermissionCatalogue::PermissionCatalogue() {
  // The audit log is core's: every module writes it, and reading all of it is a right of its own.
  add({"audit.log", {"read"}, "Registro delle modifiche"});
}

namespace {
// An action without a verb here is shown as its own code.
std::string verb(const std::string& action) {
  if (action == "read") return "Visualizzare";
  if (action == "create") return "Creare";
  if (action == "update") return "Modificare";
  if (action == "delete") return "Eliminare";
  if (action == "approve") return "Approvare";
  if (action == "manage") return "Gestire";
  return action;
}
}  // namespace

// Entity "asset.item" with action "delete" and no label gives code "asset.item.delete", app
// "asset", model "item", label "Eliminare item"; an entity without a dot has an empty model and
// uses the app name.
void PermissionCatalogue::add(const PermissionEntity& entity) {
  for (const auto& action : entity.actions) {
    std::string code = entity.entity + "." + action;
    if (!codes_.insert(code).second) throw std::logic_error("permission declared twice: " + code);
    auto dot = entity.entity.find('.');
    std::string app = entity.entity.substr(0, dot);
    std::string model = dot == std::string::npos ? std::string() : entity.entity.substr(dot + 1);
    std::string object = entity.label.empty() ? (model.empty() ? app : model) : entity.label;
    entries_.push_back({code, app, model, action, verb(action) + " " + object});
  }
}

bool PermissionCatalogue::contains(std::string_view code) const { return codes_.find(code) != codes_.end(); }

}  // namespace keldra
