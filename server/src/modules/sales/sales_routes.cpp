// The sales module: its descriptor and the wiring of its collections and routes (the files named
// after them hold the rules).
#include "core/services.hpp"
#include "http/router.hpp"
#include "modules/module.hpp"
#include "modules/sales/sales.hpp"
#include "resource/collection.hpp"

namespace keldra {
namespace {

void install(Router& router, Services& services) {
  for (const auto& c :
       {sales::payment_method_collection(), sales::payment_term_collection(), sales::quote_template_collection()})
    resource::register_collection(router, c);
  sales::register_settings_routes(router);
  sales::install_quotes_orders(router, services);
}

}  // namespace

Module sales_module() {
  return Module{
      .name = "sales",
      .dependencies = {"asset", "warehouse", "workorder"},
      .migrations = "sales",
      .permissions = {{"sales.settings", {"read", "create", "update", "delete"}, "Impostazioni vendite"},
                      {"sales.taxcalculator", {"read"}, "Calcolo imposte"},
                      {"sales.quote", {"read", "create", "update", "delete"}, "Preventivi"},
                      {"sales.salesorder", {"read", "create", "update", "delete"}, "Ordini di vendita"}},
      .install = install,
      .demo = sales::seed_demo,
  };
}

}  // namespace keldra
