#pragma once
// What the files of the work-order module share: its collections, the life cycles of work orders
// and operations, and the checks every write of a work order or of one of its lines makes.
#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/decimal.hpp"
#include "core/state_machine.hpp"
#include "resource/collection.hpp"

namespace keldra {
class DemoSeed;
class RequestContext;
class Router;
struct Services;
}  // namespace keldra

namespace keldra::workorder {

using resource::Collection;

struct Collections {
  std::shared_ptr<Collection> workorders;
  std::shared_ptr<Collection> components;
  std::shared_ptr<Collection> services;
};

// workorders.cpp
const states::Machine& workorder_machine();
// The collections as installed, for later modules that write work orders and their lines through
// the same rules (requests converted, schedules generating).
const Collections& installed();
std::shared_ptr<Collection> workorder_collection();
void register_workorder_routes(Router& router, const Collections& m);
states::Caller caller_of(RequestContext& ctx);
// The detail reply: the record, totals, allowed steps and added statuses, lines, shortages,
// follow-ups.
boost::json::object detail(RequestContext& ctx, const Collections& m, std::int64_t id);
// A field's value as a write will leave it: the body's when it sends one, else the stored one.
const boost::json::value& current(const boost::json::object& values, const boost::json::object* before,
                                  std::string_view field);
// The label of a code of a choice list ("status", "extra", "type", …), the code when unknown.
std::string label(std::string_view group, std::string_view code);

// The work order a line belongs to, locked, after checking that its lines may change now
// (not frozen, not completed); 409 otherwise.
struct Owner {
  std::int64_t id = 0;
  std::string number;
  std::string status;
  bool stock_movements_enabled = true;
};
Owner editable_owner(RequestContext& ctx, std::int64_t workorder_id);

// lines.cpp
std::shared_ptr<Collection> component_collection(std::shared_ptr<const Collection> workorders);
std::shared_ptr<Collection> service_collection(std::shared_ptr<const Collection> workorders);
// Issues from stock what the components of a completed work order still need.
void issue_remaining(RequestContext& ctx, const Collection& components, const Owner& owner);
// Moves stock for a change of a component's used quantity (a return when it went down).
void move_used(RequestContext& ctx, const Owner& owner, std::int64_t component_id, std::int64_t item_id, Decimal delta,
               std::string event_key);

// The person resource (RTYPE001) or supplier (RTYPE004) a form names, checked.
void require_resource(RequestContext& ctx, const boost::json::object& values, const char* field, const char* type,
                      const char* what);

// workorder_sheet.cpp: the printed work order (PDF kind "workorder").
void register_workorder_printable(Services& services, const Collections& m);

void seed_demo(DemoSeed& seed);

}  // namespace keldra::workorder
