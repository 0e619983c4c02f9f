/*
 * Turns the module descriptors into a start-up order and checks them. in_dependency_order sorts
 * the descriptors and rejects duplicates, missing dependencies and circles. migration_folders,
 * add_permissions and install_modules then walk that ordered list. After every install hook has
 * run, install_modules checks each permission code named by routes and shared registries against
 * the catalogue, and check_record_readers does the same for the record readers. require_known
 * throws for any code not yet in the catalogue, so codes must be added before these checks run.
 */
#include "modules/module.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

#include "core/record_readers.hpp"
#include "core/services.hpp"
#include "db/migrations.hpp"
#include "http/router.hpp"

namespace keldra {
namespace {

// `where` names the route or registry entry, so the start-up error points at the place that
// declared the code.
void require_known(const PermissionCatalogue& catalogue, const std::string& code, const std::string& where) {
  if (!catalogue.contains(code)) throw std::logic_error(where + " declares unknown permission " + code);
}

}  // namespace

std::vector<const Module*> in_dependency_order(const std::vector<Module>& modules) {
  std::map<std::string, const Module*> by_name;
  // The pointers in by_name and in the result point into `modules`, so they stay valid only while
  // that vector lives.
  for (const auto& m : modules)
    if (!by_name.emplace(m.name, &m).second) throw std::logic_error("module registered twice: " + m.name);

  // Depth first from each module in the order given; `path` is the chain being visited, so that a
  // circle is reported with the modules that form it. The depth is bounded by the number of modules.
  std::vector<const Module*> out;
  // Example: A depends on B and B on A. visit(A) marks A false and makes path [A]; visit(B) marks
  // B false and makes path [A, B]; visit(A) then finds A still false. The circle is built from A
  // onward, giving "A -> B -> A".
  std::map<std::string, bool> done;  // false while on the path, true once placed
  std::vector<std::string> path;
  std::function<void(const Module&)> visit = [&](const Module& m) {
    if (auto it = done.find(m.name); it != done.end()) {
      if (it->second) return;
      std::string circle;
      for (auto p = std::find(path.begin(), path.end(), m.name); p != path.end(); ++p) circle += *p + " -> ";
      throw std::logic_error("modules depend on each other in a circle: " + circle + m.name);
    }
    done[m.name] = false;
    path.push_back(m.name);
    for (const auto& d : m.dependencies) {
      auto dep = by_name.find(d);
      if (dep == by_name.end())
        throw std::logic_error("module " + m.name + " depends on " + d + ", which is not registered");
      // Recursion places every dependency before `m` itself.
      visit(*dep->second);
    }
    path.pop_back();
    done[m.name] = true;
    // A module is pushed only after all its dependencies, so each one follows everything it needs.
    out.push_back(&m);
  };
  // Visiting in the given order keeps unrelated modules in registration order, and a module that
  // is already placed returns at once, so each appears once.
  for (const auto& m : modules) visit(m);
  return out;
}

std::vector<std::string> migration_folders(const std::vector<const Module*>& modules) {
  std::vector<std::string> out;
  for (const Module* m : modules) {
    if (m->migrations.empty()) continue;
    bool found = false;
    // The loop scans every embedded migration file; the folder counts as found if any file belongs
    // to it.
    for (const auto& e : db::embedded_migrations()) found |= m->migrations == e.module;
    if (!found)
      throw std::logic_error("module " + m->name + " names migrations folder " + m->migrations +
                             ", which has no files");
    out.push_back(m->migrations);
  }
  return out;
}

void add_permissions(PermissionCatalogue& catalogue, const std::vector<const Module*>& modules) {
  for (const Module* m : modules)
    for (const auto& entity : m->permissions) catalogue.add(entity);
}

void install_modules(Router& router, Services& services, const std::vector<const Module*>& modules) {
  for (const Module* m : modules)
    if (m->install) m->install(router, services);

  const PermissionCatalogue& known = services.permissions;
  for (const auto& r : router.routes()) {
    // Only permission routes name codes; both the main code and every extra code in `also` are
    // checked.
    if (r.access.kind != Access::Kind::kPermission) continue;
    require_known(known, r.access.permission, "route " + r.pattern);
    for (const auto& code : r.access.also) require_known(known, code, "route " + r.pattern);
  }
  // These checks run after all installs, so entries contributed by any module are covered.
  for (const auto& [kind, k] : services.printables.all()) require_known(known, k.permission, "printable kind " + kind);
  for (const auto& [kind, k] : services.imports.all()) require_known(known, k.permission, "import kind " + kind);
  for (const auto& [kind, s] : services.label_sources.all()) require_known(known, s.permission, "label source " + kind);
  for (const auto& m : services.related.members())
    require_known(known, m.permission, "related member " + m.record_kind + "." + m.name);
  for (const auto& a : services.related.amendments())
    require_known(known, a.permission, "related amendment of " + a.record_kind + "." + a.member);
}

void check_record_readers(const PermissionCatalogue& catalogue) {
  for (const auto& reader : record_readers().all())
    for (const auto& code : reader.permissions)
      require_known(catalogue, code, "record reader " + reader.app + "." + reader.model);
}

}  // namespace keldra
