#pragma once
// The catalogue of permission codes `module.entity.action`. Core holds its own codes; every module
// adds those it declares in its descriptor, and routes and registries may only use codes from it.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace keldra {

struct PermissionEntity {
  std::string entity;                // "asset.um": the module and the entity, as collections name it
  std::vector<std::string> actions;  // "read", "create"…: the codes read "asset.um.read"
  std::string label;                 // what the entity is, for people ("Unità di misura"); the entity's name when empty
};

// One code as the user administration shows it.
struct PermissionInfo {
  std::string code;
  std::string app;     // "asset"
  std::string model;   // "um"
  std::string action;  // "read"
  std::string description;  // a verb, then what it applies to: "Visualizzare Unità di misura"
};

class PermissionCatalogue {
 public:
  PermissionCatalogue();  // core's own codes

  // Throws std::logic_error when a code is already there: two modules claiming one entity.
  void add(const PermissionEntity& entity);
  bool contains(std::string_view code) const;
  const std::set<std::string, std::less<>>& codes() const { return codes_; }
  // Every code in the order modules declared them.
  const std::vector<PermissionInfo>& entries() const { return entries_; }

 private:
  std::set<std::string, std::less<>> codes_;
  std::vector<PermissionInfo> entries_;
};

}  // namespace keldra
