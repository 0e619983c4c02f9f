// The purchasing module: its descriptor, its choice lists and the wiring of its routes and of
// what it adds to other records (archive entity types, the asset's purchases).
#include <boost/json.hpp>
#include <cctype>

#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/module.hpp"
#include "modules/purchasing/purchasing.hpp"
#include "modules/sales/sales.hpp"
#include "request/context.hpp"

namespace keldra {
namespace {

namespace json = boost::json;
using purchasing::Choices;

// Turns a choice list into a JSON array of two-item [code, label] arrays, in the list's own order,
// so clients get both the stored code and its display label.
json::array pairs(const Choices& list) {
  json::array out;
  for (const auto& [code, label] : list) out.push_back(json::array{json::value(code), json::value(label)});
  return out;
}

// The units a line may name: "PZ" and the company's units of measure, upper-cased as lines keep them.
json::array units(RequestContext& ctx) {
  // "PZ" is always first and present even when the company has no units of its own; the query's
  // rows follow in symbol order.
  Choices list = {{"PZ", "Pezzi"}};
  ctx.db().each("SELECT symbol, text FROM asset_um WHERE company_id = ? ORDER BY symbol", {ctx.company_id()},
                [&](const db::RowView& r) {
                  std::string code(r.text(0));
                  // The cast to unsigned char keeps std::toupper defined for bytes above 127;
                  // codes are upper-cased so they match the form the lines store.
                  for (auto& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                  // Skips empty symbols and any symbol that becomes "PZ", so the fixed entry is
                  // not listed twice.
                  if (code.empty() || code == "PZ") return;
                  // A unit with no text uses its code as its label, e.g. symbol "kg" with empty
                  // text gives ["KG", "KG"].
                  list.emplace_back(code, r.text(1).empty() ? code : std::string(r.text(1)));
                });
  return pairs(list);
}

// The asset's purchase order lines: those that name it and those of orders delivered to it.
json::value asset_purchase_lines(RequestContext& ctx, std::int64_t asset_id) {
  // A line belongs to the asset when it names the asset itself, or names no asset on an order
  // whose destination is the asset; deleted or cancelled orders and DESCRIPTION lines are left
  // out, and the newest orders come first.
  json::array out;
  ctx.db().each(
      "SELECT o.id, o.number, o.order_date, o.supplier_name, o.status, l.description, l.quantity, "
      "l.quantity_received, l.unit_price, l.line_total FROM purchasing_order_line l JOIN purchasing_order o ON o.id = "
      "l.order_id WHERE o.company_id = ? AND o.deleted_at IS NULL AND o.status <> 'CANCELLED' AND l.line_type <> "
      "'DESCRIPTION' AND (l.asset_id = ? OR (l.asset_id IS NULL AND o.destination_asset_id = ?)) ORDER BY "
      "o.order_date DESC, o.id DESC, l.sequence, l.id",
      {ctx.company_id(), asset_id, asset_id}, [&](const db::RowView& r) {
        // A decimal column that is null or does not parse counts as 0.
        auto dec = [&](std::size_t i) { return Decimal::from_db(r.text(i)).value_or(Decimal()).to_double(); };
        // The date stays JSON null when the order has none, rather than becoming an empty string.
        out.push_back({{"order_id", r.integer(0)},
                       {"order_number", r.text(1)},
                       {"order_date", r.is_null(2) ? json::value(nullptr) : json::value(r.text(2))},
                       {"supplier_name", r.text(3)},
                       {"status", r.text(4)},
                       {"description", r.text(5)},
                       {"quantity", dec(6)},
                       {"quantity_received", dec(7)},
                       {"unit_price", dec(8)},
                       {"line_total", dec(9)}});
      });
  return out;
}

// What was bought for the asset and has arrived: the received part of each line of its orders.
// It joins the asset's cost of ownership.
void amend_asset_costs(RequestContext& ctx, std::int64_t asset_id, json::object& costs) {
  // The same line selection as the purchase lines, limited to lines with something received.
  Decimal purchases;
  ctx.db().each(
      "SELECT l.quantity, l.quantity_received, l.line_total FROM purchasing_order_line l JOIN purchasing_order o ON "
      "o.id = l.order_id WHERE o.company_id = ? AND o.deleted_at IS NULL AND o.status <> 'CANCELLED' AND "
      "l.line_type <> 'DESCRIPTION' AND l.quantity_received > 0 AND (l.asset_id = ? OR (l.asset_id IS NULL AND "
      "o.destination_asset_id = ?))",
      {ctx.company_id(), asset_id, asset_id}, [&](const db::RowView& r) {
        Decimal quantity = Decimal::from_db(r.text(0)).value_or(Decimal());
        Decimal received = Decimal::from_db(r.text(1)).value_or(Decimal());
        Decimal total = Decimal::from_db(r.text(2)).value_or(Decimal());
        // A line with zero or negative quantity adds nothing, which also keeps the proportion
        // below from dividing by zero.
        if (quantity <= Decimal()) return;
        // Only the received share of the line total counts: quantity 4, received 1, total 100.00
        // gives 25.00; receiving the full quantity or more adds the whole total.
        purchases += received >= quantity ? total : (total * received / quantity).round(2);
      });
  costs["purchases"] = purchases.round(2).to_double();
  // The total cost of ownership is raised only when another part has already set it as a number;
  // e.g. 1200.50 plus 25.00 purchases becomes 1225.50.
  if (auto it = costs.find("total_cost_of_ownership"); it != costs.end() && it->value().is_number())
    it->value() = (Decimal::from_double(it->value().to_number<double>()) + purchases).round(2).to_double();
}

void install(Router& router, Services& services) {
  // Any signed-in user may read the choice lists; only the units depend on the caller's company.
  router.add("GET", "/purchasing/choices", Access::signed_in(), [](RequestContext& ctx) {
    return json_reply(json::object{{"request_statuses", pairs(purchasing::request_statuses())},
                                   {"quote_statuses", pairs(purchasing::quote_statuses())},
                                   {"order_statuses", pairs(purchasing::order_statuses())},
                                   {"priorities", pairs(purchasing::priorities())},
                                   {"vat_regimes", pairs(sales::vat_regimes())},
                                   {"vat_rates", pairs(sales::vat_rates())},
                                   {"line_types", pairs(sales::line_types())},
                                   {"units_of_measure", units(ctx)}});
  });
  // Literal segments ("from-quote") before the kinds' "{id}" routes.
  purchasing::register_conversion_routes(router);
  purchasing::register_documents(router);
  purchasing::register_supplier_routes(router);
  // Adds the supplier-profile reader to the shared record readers; it does not go through the
  // router.
  purchasing::register_record_readers();

  // Builds one lookup per table that returns a document's number, only within the caller's
  // company, and nothing when no row matches.
  auto number_of = [](const char* table) {
    return [table](RequestContext& ctx, std::int64_t id) -> std::optional<std::vector<std::string>> {
      auto r = ctx.db().query(std::string("SELECT number FROM ") + table + " WHERE id = ? AND company_id = ?",
                              {id, ctx.company_id()});
      if (r.empty()) return std::nullopt;
      return std::vector<std::string>{r.first().text(0)};
    };
  };
  // Each entry ties an entity code to its label, the read permission needed to see it, its menu
  // group and section, and the number lookup.
  services.document_entities.add({"purchaserequest", "Richiesta d'acquisto", "purchasing.request.read", "Acquisti",
                                  "Richieste", number_of("purchasing_request")});
  services.document_entities.add({"purchasequote", "Offerta fornitore", "purchasing.quote.read", "Acquisti",
                                  "Offerte", number_of("purchasing_quote")});
  services.document_entities.add({"purchaseorder", "Ordine d'acquisto", "purchasing.purchaseorder.read", "Acquisti",
                                  "Ordini", number_of("purchasing_order")});
  // Gives assets a purchase lines list, shown only to those who may read purchase orders.
  services.related.add({"asset", "purchase_lines", "purchasing.purchaseorder.read", asset_purchase_lines});
  // Adds the received purchases to the asset's costs, under the same permission.
  services.related.amend({"asset", "costs", "purchasing.purchaseorder.read", amend_asset_costs});
  purchasing::register_printables(services);
}

}  // namespace

// Supplier profiles get read, update and delete permissions but no create; requests alone add
// approve.
Module purchasing_module() {
  return Module{
      .name = "purchasing",
      .dependencies = {"asset", "warehouse", "workorder", "sales"},
      .migrations = "purchasing",
      .permissions = {{"purchasing.request",
                       {"read", "create", "update", "delete", "approve"},
                       "Richieste di acquisto"},
                      {"purchasing.quote", {"read", "create", "update", "delete"}, "Offerte dei fornitori"},
                      {"purchasing.purchaseorder", {"read", "create", "update", "delete"}, "Ordini di acquisto"},
                      {"purchasing.supplier", {"read", "update", "delete"}, "Fornitori"}},
      .install = install,
      .demo = purchasing::seed_demo,
  };
}

}  // namespace keldra
