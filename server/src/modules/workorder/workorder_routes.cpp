// The work-order module: its descriptor and the wiring of its collections, routes and registry
// contributions (the asset detail's work orders).
#include <boost/json.hpp>
#include <map>

#include "core/clock.hpp"
#include "core/services.hpp"
#include "core/stock_movements.hpp"
#include "http/router.hpp"
#include "modules/module.hpp"
#include "modules/workorder/workorder.hpp"
#include "request/context.hpp"

namespace keldra {
namespace {

namespace json = boost::json;

// The work orders of an asset, with what their lines cost, for the asset's detail.
json::value asset_workorders(RequestContext& ctx, std::int64_t asset_id) {
  // Collects one JSON object per work order of the asset, in the order the query returns them.
  json::array out;
  // Each component line costs quantity_required times the line's unit_cost, falling back to the
  // item's unit_cost and then to 0. For example, 3 units with no line cost and an item cost of
  // 12.50 add 37.50. Operations add their cost. Deleted work orders are excluded by a text match
  // on the added-status array. The newest request comes first, and equal dates fall back to the
  // higher id.
  ctx.db().each(
      "SELECT w.id, w.number, w.title, w.workorder_type, w.maintenance_type, w.status, w.request_date, "
      "(SELECT COALESCE(SUM(c.quantity_required * COALESCE(c.unit_cost, i.unit_cost, 0)), 0) FROM workorder_component "
      "c "
      "LEFT JOIN warehouse_item i ON i.id = c.item_id WHERE c.workorder_id = w.id), "
      "(SELECT COALESCE(SUM(s.cost), 0) FROM workorder_service s WHERE s.workorder_id = w.id) "
      "FROM workorder_workorder w WHERE w.asset_location_id = ? AND w.company_id = ? AND w.extra_statuses NOT LIKE "
      "'%\"DELETED\"%' ORDER BY w.request_date DESC, w.id DESC",
      {asset_id, ctx.company_id()}, [&](const db::RowView& r) {
        // Parses the summed text as a decimal, using 0 when it can't be parsed, and rounds it to
        // cents before it becomes a JSON number.
        auto money = [&](std::size_t i) {
          return Decimal::from_db(r.text(i)).value_or(Decimal()).round(2).to_double();
        };
        // An unset maintenance type is sent as JSON null, not as an empty text.
        out.push_back({{"id", r.integer(0)},
                       {"number", r.text(1)},
                       {"title", r.text(2)},
                       {"workorder_type", r.text(3)},
                       {"maintenance_type", r.is_null(4) ? json::value(nullptr) : json::value(r.text(4))},
                       {"status", r.text(5)},
                       {"request_date", r.text(6)},
                       {"total_components_cost", money(7)},
                       {"total_services_cost", money(8)}});
      });
  return out;
}

// What the asset cost in maintenance: the components (required quantity × cost) and operations of
// its completed work orders, in all and by year of closing (business time zone).
json::value asset_costs(RequestContext& ctx, std::int64_t asset_id) {
  // Per-year accumulator. Downtime is summed unrounded, unlike the money fields.
  struct Year {
    std::int64_t workorders = 0;
    Decimal components, services, downtime;
  };
  // Ordered by year. Year 0 collects work orders whose closed_date is missing or can't be parsed.
  std::map<int, Year> years;
  Decimal components, services;
  // Only completed work orders count, and only those that are neither deleted nor cancelled. A
  // missing actual_downtime counts as 0.
  ctx.db().each(
      "SELECT w.closed_date, "
      "(SELECT COALESCE(SUM(c.quantity_required * COALESCE(c.unit_cost, i.unit_cost, 0)), 0) FROM workorder_component "
      "c "
      "LEFT JOIN warehouse_item i ON i.id = c.item_id WHERE c.workorder_id = w.id), "
      "(SELECT COALESCE(SUM(s.cost), 0) FROM workorder_service s WHERE s.workorder_id = w.id), "
      "COALESCE(w.actual_downtime, 0) FROM workorder_workorder w WHERE w.asset_location_id = ? AND w.company_id = ? "
      "AND "
      "w.status = 'COMPLETED' AND w.extra_statuses NOT LIKE '%\"DELETED\"%' AND w.extra_statuses NOT LIKE "
      "'%\"CANCELLED\"%'",
      {asset_id, ctx.company_id()}, [&](const db::RowView& r) {
        auto dec = [&](std::size_t i) { return Decimal::from_db(r.text(i)).value_or(Decimal()); };
        // The stored closing time is UTC. The year comes from its local date, so a closing late on
        // a year's last UTC day can count toward the next local year.
        auto closed = parse_utc_iso(r.text(0));
        int year = closed ? std::stoi(local_date(*closed).substr(0, 4)) : 0;
        Year& y = years[year];
        ++y.workorders;
        y.components += dec(1);
        y.services += dec(2);
        y.downtime += dec(3);
        // The overall totals stay unrounded and are rounded only on output, so the rounded yearly
        // figures may not add up exactly to them.
        components += dec(1);
        services += dec(2);
      });
  json::array by_year;
  // Walks the map backwards: newest year first, with year 0 (no closing date) last.
  for (auto it = years.rbegin(); it != years.rend(); ++it)
    by_year.push_back({{"year", it->first},
                       {"workorders", it->second.workorders},
                       {"components", it->second.components.round(2).to_double()},
                       {"services", it->second.services.round(2).to_double()},
                       {"downtime", it->second.downtime.to_double()}});
  // Only components and operations make up the total, so total_cost_of_ownership currently equals
  // total.
  Decimal total = components + services;
  // Received purchases join the cost of ownership once the purchasing module keeps them.
  return json::object{{"components", components.round(2).to_double()},
                      {"services", services.round(2).to_double()},
                      {"total", total.round(2).to_double()},
                      {"total_cost_of_ownership", total.round(2).to_double()},
                      {"by_year", std::move(by_year)}};
}

// Order matters. register_workorder_routes stores the collections and builds the state machine
// with them, so it must run before any request. The line collections take the work-order
// collection so that they can reach their owner.
void install(Router& router, Services& services) {
  // Registers "WORKORDER" as a reference type that stock movements can carry, before any line
  // moves stock.
  stock::add_reference_type("WORKORDER");
  workorder::Collections k;
  k.workorders = workorder::workorder_collection();
  k.components = workorder::component_collection(k.workorders);
  k.services = workorder::service_collection(k.workorders);
  workorder::register_workorder_routes(router, k);
  // Adds the generic collection routes for work orders, components and operations, on top of the
  // custom ones registered above.
  for (const auto& c : {k.workorders, k.components, k.services}) resource::register_collection(router, c);
  // Adds the asset detail's "workorders" and "costs" sections. Both are visible only with the
  // work-order read permission.
  services.related.add({"asset", "workorders", "workorder.workorder.read", asset_workorders});
  services.related.add({"asset", "costs", "workorder.workorder.read", asset_costs});
  workorder::register_workorder_printable(services, k);
}

}  // namespace

// The module needs the asset and warehouse modules, and grants read, create, update and delete on
// work orders.
Module workorder_module() {
  return Module{
      .name = "workorder",
      .dependencies = {"asset", "warehouse"},
      .migrations = "workorder",
      .permissions = {{"workorder.workorder", {"read", "create", "update", "delete"}, "WorkOrder"}},
      .install = install,
      .demo = workorder::seed_demo,
  };
}

}  // namespace keldra
