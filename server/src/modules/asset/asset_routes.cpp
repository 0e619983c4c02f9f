// The asset registry: its descriptor, and units of measure and currencies here; codes, cost
// centres, assets and resources in the files named after them.
#include <memory>

#include "core/services.hpp"
#include "modules/asset/registry.hpp"
#include "modules/module.hpp"
#include "resource/collection.hpp"

namespace keldra {

namespace {

// Builds a two-field list of symbol and description used for both units of measure and currencies.
std::shared_ptr<const resource::Collection> symbol_list(std::string path, std::string table, std::string entity,
                                                        std::string model, std::string duplicate,
                                                        std::string example_symbol, std::string example_text) {
  using resource::Field;
  auto c = std::make_shared<resource::Collection>();
  c->path = std::move(path);
  c->table = std::move(table);
  // For example, entity "um" gives "asset.um", one of the permission groups asset_module declares.
  c->permission = "asset." + entity;
  c->app = "asset";
  c->model = std::move(model);
  c->label_field = "symbol";
  c->fields = {Field::text("symbol", "Simbolo").mark_required().mark_searchable().mark_unique().mark_sortable().with_max_length(20),
               Field::text("text", "Descrizione").mark_searchable().with_max_length(200)};
  // Indexes follow the fields list above: 0 is the symbol, 1 the description.
  c->fields[0].example = example_symbol;
  c->fields[1].example = example_text;
  c->default_sort = {"symbol"};
  // Other modules pick units and currencies in their forms.
  c->picker_fields = {"symbol", "text"};
  // The message shown when a symbol repeats, as symbol is marked unique.
  c->duplicate_message = std::move(duplicate);
  return c;
}

void install(Router& router, Services& services) {
  auto ums = symbol_list("/asset/ums", "asset_um", "um", "UnitOfMeasure",
                         "Esiste già un'unità di misura con questo simbolo.", "kg", "Chilogrammi");
  auto currencies = symbol_list("/asset/currencies", "asset_currency", "currency", "Currency",
                                "Esiste già una valuta con questo simbolo.", "EUR", "Euro");
  resource::register_collection(router, ums);
  resource::register_collection(router, currencies);
  resource::register_import(services.imports, ums, "ums");
  resource::register_import(services.imports, currencies, "currencies");

  asset::Registry registry;
  registry.codes = asset::code_collection();
  registry.cost_centres = asset::cost_centre_collection();
  registry.resource_types = asset::resource_type_collection();
  // Resources and assets receive the registry, so they are built after codes, cost centres and
  // resource types are set.
  registry.resources = asset::resource_collection(registry);
  registry.assets = asset::asset_collection(registry);
  // The rules are added after all collections exist, just before they are registered with the
  // router.
  asset::add_code_rules(registry);
  asset::add_cost_centre_rules(registry);
  for (const auto& c : {registry.codes, registry.cost_centres, registry.resource_types, registry.resources, registry.assets})
    resource::register_collection(router, c);
  asset::register_type_routes(router);
  asset::register_code_routes(router);
  asset::register_tree_routes(router);
  asset::register_registry_imports(services, registry);
  asset::register_asset_printable(services);
  asset::register_asset_label_source(services);
}

}  // namespace

Module asset_module() {
  // Each permission group below gets these four actions.
  const std::vector<std::string> crud = {"read", "create", "update", "delete"};
  return Module{
      .name = "asset",
      .migrations = "asset",
      .permissions = {{"asset.asset", crud, "Asset"},
                      {"asset.code", crud, "Codici"},
                      {"asset.costcentre", crud, "Centri di costo"},
                      {"asset.currency", crud, "Valute"},
                      {"asset.resource", crud, "Risorse"},
                      {"asset.um", crud, "Unità di misura"}},
      .install = install,
      .demo = asset::seed_demo,
  };
}

}  // namespace keldra
