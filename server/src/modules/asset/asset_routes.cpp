// Registry lists: units of measure and currencies. The rest of the registry builds on these.
#include <memory>

#include "modules/modules.hpp"
#include "resource/collection.hpp"

namespace keldra {

namespace {

std::shared_ptr<const resource::Collection> symbol_list(std::string path, std::string table, std::string entity,
                                                        std::string model, std::string duplicate) {
  using resource::Field;
  auto c = std::make_shared<resource::Collection>();
  c->path = std::move(path);
  c->table = std::move(table);
  c->permission = "asset." + entity;
  c->app = "asset";
  c->model = std::move(model);
  c->label_field = "symbol";
  c->fields = {Field::text("symbol", "Simbolo").mark_required().mark_searchable().mark_unique().with_max_length(20),
               Field::text("text", "Descrizione").mark_searchable().with_max_length(200)};
  c->order_by = "LOWER(symbol)";
  // Other modules pick units and currencies in their forms.
  c->readable_by_all = true;
  c->duplicate_message = std::move(duplicate);
  return c;
}

}  // namespace

void register_asset_routes(Router& router, Services&) {
  resource::register_collection(router, symbol_list("/asset/ums", "asset_um", "um", "UnitOfMeasure",
                                                    "Esiste già un'unità di misura con questo simbolo."));
  resource::register_collection(router, symbol_list("/asset/currencies", "asset_currency", "currency", "Currency",
                                                    "Esiste già una valuta con questo simbolo."));
}

}  // namespace keldra
