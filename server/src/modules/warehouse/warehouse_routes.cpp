// The warehouse module: its descriptor, its choices, and the wiring of its collections, routes
// and registry contributions (the files named after them hold the rules).
#include <boost/json.hpp>

#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/module.hpp"
#include "modules/warehouse/warehouse.hpp"
#include "request/context.hpp"

namespace keldra {
namespace {

namespace json = boost::json;

// Turns each code and label pair into a two-element array, so {code, label} becomes [code, label].
json::array pairs(const std::vector<std::pair<std::string, std::string>>& list) {
  json::array out;
  for (const auto& [code, label] : list) out.push_back(json::array{json::value(code), json::value(label)});
  return out;
}

json::value choices() {
  json::array origins;
  // Reference types are sent as bare codes, not pairs; the list includes whatever types other
  // modules have added by the time of the call.
  for (const auto& code : stock::reference_types()) origins.push_back(json::value(code));
  return json::object{{"movement_types", pairs(stock::movement_types())},
                      {"reference_types", std::move(origins)},
                      {"item_types", pairs(warehouse::item_types())},
                      {"expense_types", pairs(warehouse::expense_types())},
                      {"warehouse_roles", pairs(warehouse::warehouse_roles())}};
}

// Items that should be ordered again, for those who keep the catalogue.
void reorder_alerts(RequestContext& ctx, std::vector<Alert>& out) {
  // Only those who can read items get the alert; everyone else gets nothing from this source.
  if (!ctx.can("warehouse.item.read")) return;
  // The count and the lowest id come in one query; an aggregate always yields exactly one row, so
  // first() is never empty here.
  auto r = ctx.db().query(
      "SELECT COUNT(*), MIN(id) FROM warehouse_item WHERE company_id = ? AND needs_reorder",
      {ctx.company_id()});
  std::int64_t n = r.first().integer(0);
  if (n == 0) return;
  Alert a{"warning", "Articoli da riordinare",
          n == 1 ? "Un articolo è sotto il punto di riordino."
                 : std::to_string(n) + " articoli sono sotto il punto di riordino.",
          "warehouse", "item", std::nullopt};
  // With exactly one item, MIN(id) is that item's id, so the alert can point straight at it; with
  // more, it points at no record.
  if (n == 1) a.entity_id = r.first().integer(1);
  out.push_back(std::move(a));
}

void install(Router& router, Services& services) {
  // Origins of movements this module makes; the modules that move stock add theirs.
  stock::add_reference_type("MANUAL");
  stock::add_reference_type("IMPORT");

  // One set of collection objects is built and shared, so the routes, the imports and the registry
  // all use the same instances.
  warehouse::Catalogue k;
  k.categories = warehouse::category_collection();
  k.warehouses = warehouse::warehouse_collection();
  k.locations = warehouse::location_collection();
  k.items = warehouse::item_collection();
  k.stock = warehouse::stock_collection();
  k.movements = warehouse::movement_collection();
  // Before the collections are registered: the item's deletion rule names its stock rows.
  warehouse::register_item_routes(router, k);
  for (const auto& c : {k.categories, k.warehouses, k.locations, k.items, k.stock, k.movements})
    resource::register_collection(router, c);
  // The movement routes are added after the collections have been registered.
  warehouse::register_movement_routes(router, k);
  // Any signed-in user may read the choices; no warehouse permission is asked.
  router.add("GET", "/warehouse/choices", Access::signed_in(), [](RequestContext&) { return json_reply(choices()); });

  services.alerts.add("warehouse.reorder", reorder_alerts);
  warehouse::register_warehouse_imports(services, k);
  warehouse::register_item_printable(services);
  warehouse::register_warehouse_label_sources(services);
}

}  // namespace

// Movements grant only read and create, and stock only read, so neither can be changed or removed
// through these permissions.
Module warehouse_module() {
  const std::vector<std::string> crud = {"read", "create", "update", "delete"};
  return Module{
      .name = "warehouse",
      .dependencies = {"asset", "printing", "pdf"},
      .migrations = "warehouse",
      .permissions = {{"warehouse.item", crud, "Articoli"},
                      {"warehouse.location", crud, "Ubicazioni"},
                      {"warehouse.movement", {"read", "create"}, "Movimenti di magazzino"},
                      {"warehouse.stock", {"read"}, "Giacenze"},
                      {"warehouse.warehouse", crud, "Magazzini"}},
      .install = install,
      .demo = warehouse::seed_demo,
  };
}

}  // namespace keldra
