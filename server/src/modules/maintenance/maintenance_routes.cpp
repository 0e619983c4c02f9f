// The maintenance module: its descriptor and the wiring of its collections, routes, periodic job
// and registry contributions.
#include "core/scheduler.hpp"
#include "core/services.hpp"
#include "http/router.hpp"
#include "modules/maintenance/maintenance.hpp"
#include "modules/module.hpp"

namespace keldra {
namespace maintenance {
namespace {

// Read through collections() by the generation and meter code, which dereference its pointers, so
// every member is null until install has filled it.
Collections g_collections;  // set once at install, before any request

void install(Router& router, Services& services) {
  Collections& m = g_collections;
  m.requests = request_collection();
  m.schedules = schedule_collection();
  // The component and service collections are built from the schedules collection, so schedules
  // must be created first.
  m.schedule_components = schedule_component_collection(m.schedules);
  m.schedule_services = schedule_service_collection(m.schedules);
  m.meters = meter_collection();
  m.layouts = layout_collection();
  register_schedule_routes(router, m);
  register_meter_routes(router, m);
  register_board_routes(router);
  register_report_routes(router, services);
  register_cost_routes(router);
  register_record_readers();
  // Each of the six collections gets the generic routes it enables; meters turns off its
  // single-record GET, which register_meter_routes serves instead.
  for (const auto& c : {m.requests, m.schedules, m.schedule_components, m.schedule_services, m.meters, m.layouts})
    resource::register_collection(router, c);
  // The job calls generate_due, which returns a count summary or throws listing the schedules that
  // failed.
  scheduler::jobs().add({"workorder.preventive", std::chrono::seconds(0), generate_due});
}

}  // namespace

const Collections& collections() { return g_collections; }

}  // namespace maintenance

// The route checks use codes such as "workorder.meter.read", formed from these prefixes and their
// actions; the module lists workorder as a dependency.
keldra::Module maintenance_module() {
  return keldra::Module{
      .name = "maintenance",
      .dependencies = {"workorder"},
      .migrations = "maintenance",
      .permissions = {{"workorder.request",
                       {"read", "create", "update", "delete", "approve"},
                       "Richieste di intervento"},
                      {"workorder.schedule", {"read", "create", "update", "delete"}, "Programmazioni di manutenzione"},
                      {"workorder.meter", {"read", "create", "update", "delete"}, "Contatori"},
                      {"workorder.report", {"read", "create", "delete"}, "Rapporti di intervento firmati"}},
      .install = maintenance::install,
      .demo = maintenance::seed_demo,
  };
}

}  // namespace keldra
