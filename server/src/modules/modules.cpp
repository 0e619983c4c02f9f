// The modules of this server. Each folder defines its descriptor; adding a module is adding its
// folder, and its line in each of the two lists below. Dependencies decide the order modules are
// installed in; otherwise it is this one.
#include "modules/module.hpp"

namespace keldra {

Module health_module();
Module auth_module();
Module events_module();
Module asset_module();
Module alerts_module();
Module home_module();
Module client_module();
Module files_module();
Module printing_module();
Module pdf_module();
Module warehouse_module();
Module workorder_module();
Module maintenance_module();
Module documents_module();
Module audit_module();
Module company_module();
Module sales_module();
Module purchasing_module();
Module users_module();
Module timesheet_module();
Module calendar_module();

const std::vector<Module>& registered_modules() {
  // One module a line.
  // clang-format off
  static const std::vector<Module> all = {
      health_module(),
      auth_module(),
      events_module(),
      asset_module(),
      alerts_module(),
      home_module(),
      client_module(),
      files_module(),
      printing_module(),
      pdf_module(),
      warehouse_module(),
      workorder_module(),
      maintenance_module(),
      documents_module(),
      audit_module(),
      company_module(),
      sales_module(),
      purchasing_module(),
      users_module(),
      timesheet_module(),
      calendar_module(),
  };
  // clang-format on
  return all;
}

}  // namespace keldra
