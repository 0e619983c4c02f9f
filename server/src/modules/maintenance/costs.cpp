// The cost history of an asset by its work orders. Its rule, as the screen states it: cost =
// materials used (quantity used × cost) + operations, over every work order that is not cancelled
// (nor deleted), counted in the year of the work order's date in the business time zone.
// Supplier invoices and revenue stay apart because they may cover what is already counted; they
// are null while no document of this server links an invoice to a work order.
#include <boost/json.hpp>
#include <map>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/asset/registry.hpp"
#include "modules/maintenance/maintenance.hpp"
#include "request/context.hpp"

namespace keldra::maintenance {
namespace {

namespace json = boost::json;

// Rounds to cents and then lets number() pick the JSON type: 40.00 becomes the integer 40, while
// 12.50 becomes the double 12.5.
json::value money(Decimal d) { return number(d.round(2)); }

// Running sums for one group, either all work orders or one calendar year; downtime is in hours
// and is never rounded.
struct Figures {
  std::int64_t workorders = 0;
  Decimal materials, services, downtime;
};

// Refuses with 404 when the asset does not load. With the children query flag the id list is
// replaced by every asset load_branch returns, so the figures cover that branch rather than the
// single asset.
json::value asset_costs(RequestContext& ctx, std::int64_t asset_id) {
  if (!asset::load_asset_row(ctx, asset_id)) throw ApiError::not_found("Asset non trovato.");
  std::vector<std::int64_t> assets{asset_id};
  if (ctx.query_flag("children")) {
    assets.clear();
    for (const auto& a : asset::load_branch(ctx, asset_id)) assets.push_back(a.id);
  }
  // One placeholder per asset id, so three ids give "?, ?, ?"; the company id is appended after
  // them because the IN list comes before company_id in the SQL.
  std::string marks;
  db::Params params;
  for (auto id : assets) {
    marks += marks.empty() ? "?" : ", ?";
    params.emplace_back(id);
  }
  params.emplace_back(ctx.company_id());

  Figures totals;
  std::int64_t corrective = 0;
  std::map<int, Figures> years;
  json::array rows;
  // Invoices are not linked to work orders yet: their figures are unknown, not zero.
  ctx.db().each(
      "SELECT w.id, COALESCE(w.closed_date, w.execution_start_date, w.planned_start_date, w.request_date), w.number, "
      "w.title, w.asset_code, w.maintenance_type, "
      "(SELECT COALESCE(SUM(c.quantity_used * COALESCE(c.unit_cost, i.unit_cost, 0)), 0) FROM workorder_component c "
      "LEFT JOIN warehouse_item i ON i.id = c.item_id WHERE c.workorder_id = w.id), "
      "(SELECT COALESCE(SUM(s.cost), 0) FROM workorder_service s WHERE s.workorder_id = w.id), "
      "COALESCE(w.actual_downtime, 0) FROM workorder_workorder w WHERE w.asset_location_id IN (" +
          marks +
          ") AND w.company_id = ? AND w.extra_statuses NOT LIKE '%\"CANCELLED\"%' AND w.extra_statuses NOT LIKE "
          "'%\"DELETED\"%'",
      params, [&](const db::RowView& r) {
        // A null or unparsable amount counts as zero rather than failing the whole report.
        auto dec = [&](std::size_t i) { return Decimal::from_db(r.text(i)).value_or(Decimal()); };
        auto at = parse_utc_iso(r.text(1));
        // A timestamp that parses becomes its local date; anything else keeps its first ten
        // characters, the YYYY-MM-DD part of an ISO date.
        std::string date = at ? local_date(*at) : std::string(r.text(1)).substr(0, 10);
        Figures f;
        f.workorders = 1;
        // Rounded per work order before summing, so each total equals the sum of the amounts
        // listed in the rows.
        f.materials = dec(6).round(2);
        f.services = dec(7).round(2);
        f.downtime = dec(8);
        // Each work order adds to the grand totals and to its own year; a date shorter than four
        // characters files it under year 0.
        for (Figures* into : {&totals, &years[date.size() >= 4 ? std::stoi(date.substr(0, 4)) : 0]}) {
          into->workorders += 1;
          into->materials += f.materials;
          into->services += f.services;
          into->downtime += f.downtime;
        }
        // Corrective work orders are counted only in the totals, not per year.
        if (r.text(5) == "CORRECTIVE") ++corrective;
        rows.push_back({{"id", r.integer(0)},
                        {"date", date},
                        {"number", r.text(2)},
                        {"title", r.text(3)},
                        {"asset_code", r.text(4)},
                        {"maintenance_type", r.is_null(5) ? json::value(nullptr) : json::value(r.text(5))},
                        {"materials", money(f.materials)},
                        {"services", money(f.services)},
                        {"supplier_invoices", nullptr},
                        {"revenue", nullptr},
                        {"downtime_h", number(f.downtime)}});
      });
  // Newest first: ISO dates compare correctly as text, and work orders on the same day fall back
  // to the higher id first.
  std::sort(rows.begin(), rows.end(), [](const json::value& a, const json::value& b) {
    const auto& da = a.at("date").as_string();
    const auto& db = b.at("date").as_string();
    return da != db ? da > db : a.at("id").as_int64() > b.at("id").as_int64();
  });
  json::array by_year;
  // Reverse map order puts the latest year first.
  for (auto it = years.rbegin(); it != years.rend(); ++it) {
    const Figures& y = it->second;
    by_year.push_back({{"year", it->first},
                       {"workorders", y.workorders},
                       {"materials", money(y.materials)},
                       {"services", money(y.services)},
                       {"cost", money(y.materials + y.services)},
                       {"supplier_invoices", nullptr},
                       {"revenue", nullptr},
                       {"downtime_h", number(y.downtime)}});
  }
  // Cost is materials plus services only; downtime is reported beside it, and invoices and revenue
  // stay null.
  return json::object{{"totals",
                       {{"workorders", totals.workorders},
                        {"corrective", corrective},
                        {"cost", money(totals.materials + totals.services)},
                        {"supplier_invoices", nullptr},
                        {"revenue", nullptr},
                        {"downtime_h", number(totals.downtime)}}},
                      {"by_year", std::move(by_year)},
                      {"workorders", std::move(rows)}};
}

}  // namespace

// Reading costs needs the work-order read permission; the asset id comes from the path.
void register_cost_routes(Router& router) {
  router.add("GET", "/workorder/asset-costs/{id}", Access::permission_code("workorder.workorder.read"),
             [](RequestContext& ctx) { return json_reply(asset_costs(ctx, ctx.id_param())); });
}

}  // namespace keldra::maintenance
