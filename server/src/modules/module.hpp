#pragma once
// A module is one folder under modules/ that describes itself in one descriptor: what it needs,
// its tables, its permission codes, its routes and its contributions to the shared registries,
// and its demo data. `main`, the migrations and the demo runner go through the descriptors of
// modules.cpp in dependency order and name no module.
#include <functional>
#include <string>
#include <vector>

#include "core/permissions.hpp"

namespace keldra {

class DemoSeed;
class Router;
struct Services;

struct Module {
  std::string name;                           // "asset"
  std::vector<std::string> dependencies;      // modules whose tables, routes or registries it relies on
  std::string migrations;                     // its folder under server/migrations, empty without tables
  std::vector<PermissionEntity> permissions;  // the codes it adds to the catalogue
  // Registers its routes and fills the registries of `services` it contributes to: printable
  // kinds, label sources, import kinds, alerts, members of other records' related replies.
  std::function<void(Router&, Services&)> install;
  // Its demo data (its own demo.cpp), written through its routes once every module is installed.
  std::function<void(DemoSeed&)> demo;
};

// Every module of this server (modules.cpp).
const std::vector<Module>& registered_modules();

// Each module after those it depends on; otherwise in the order given. Throws std::logic_error for
// a name used twice, a dependency on a module that is not there, or modules that depend on each
// other in a circle.
std::vector<const Module*> in_dependency_order(const std::vector<Module>& modules);

// The migration folders of `modules`, in their order; std::logic_error for a folder without files.
std::vector<std::string> migration_folders(const std::vector<const Module*>& modules);

// Adds every module's permission codes to the catalogue.
void add_permissions(PermissionCatalogue& catalogue, const std::vector<const Module*>& modules);

// Installs the modules in order, then checks that every route and registry entry names a code of
// the catalogue (std::logic_error otherwise): a typo in a permission fails at start, not at use.
void install_modules(Router& router, Services& services, const std::vector<const Module*>& modules);

// The same check for the record readers, which live in one registry per process: run once the
// server's modules are installed (std::logic_error for a reader naming an unknown code). A reader
// naming a code nobody can hold would hide its kind's history from everyone.
void check_record_readers(const PermissionCatalogue& catalogue);

}  // namespace keldra
