#pragma once
// What the files of the maintenance module share. The module answers the maintenance paths of the
// work-order family (/workorder/requests, schedules, meters, board-layouts, reports, asset-costs)
// and writes work orders only through the work-order module's own rules.
#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.hpp"
#include "resource/collection.hpp"

namespace keldra {
class DemoSeed;
class RequestContext;
class Router;
struct Services;
}  // namespace keldra

namespace keldra::maintenance {

using resource::Collection;

struct Collections {
  std::shared_ptr<Collection> requests;
  std::shared_ptr<Collection> schedules;
  std::shared_ptr<Collection> schedule_components;
  std::shared_ptr<Collection> schedule_services;
  std::shared_ptr<Collection> meters;
  std::shared_ptr<Collection> layouts;
};

// The module's collections as installed (maintenance_routes.cpp).
const Collections& collections();

// common.cpp
// A quantity for a reply: whole numbers as integers, the rest as the nearest double.
boost::json::value number(Decimal d);
// The person resource the user is linked to ("— io —"), when there is one in the company.
std::optional<std::int64_t> own_person(RequestContext& ctx);
// Runs `fn` as the scheduler working for `company`: a request of the system itself, with every
// right, audited under the name "scheduler".
void as_scheduler(Services& services, std::int64_t company, const std::function<void(RequestContext&)>& fn);

// requests.cpp
std::shared_ptr<Collection> request_collection();

// schedules.cpp
std::shared_ptr<Collection> schedule_collection();
std::shared_ptr<Collection> schedule_component_collection(std::shared_ptr<const Collection> schedules);
std::shared_ptr<Collection> schedule_service_collection(std::shared_ptr<const Collection> schedules);
void register_schedule_routes(Router& router, const Collections& m);

// generation.cpp: work orders made from schedules.
enum class Trigger { kTime, kMeter, kManual };
struct Generated {
  std::int64_t id = 0;
  std::string number;
};
// Inside the caller's write transaction, the schedule's row locked: one work order from the
// schedule (its template lines copied), recorded and audited with the schedule as its origin,
// and the schedule's next date and meter count moved on. `meter_value` is the reading that
// triggered it (kMeter).
Generated generate(RequestContext& ctx, std::int64_t schedule_id, Trigger trigger,
                   std::optional<Decimal> meter_value = std::nullopt);
// Locks the schedule's row for a generation (the writers' turn already serialises them; the
// lock states it where it matters) and reads it; 404 when the company has none such.
boost::json::object lock_schedule(RequestContext& ctx, std::int64_t schedule_id);
// The periodic job: every active schedule due by date, in every company; one work order each
// however many dates passed while the server was down.
std::string generate_due(Services& services);

// meters.cpp
std::shared_ptr<Collection> meter_collection();
void register_meter_routes(Router& router, const Collections& m);

// board.cpp
std::shared_ptr<Collection> layout_collection();
void register_board_routes(Router& router);
// Who reads reports, readings and layouts outside their routes (history_visibility.cpp).
void register_record_readers();

// reports.cpp
void register_report_routes(Router& router, Services& services);

// costs.cpp
void register_cost_routes(Router& router);

void seed_demo(DemoSeed& seed);

}  // namespace keldra::maintenance
