// Demo purchasing: profiles for the demo suppliers, requests in every state, one approved request
// with three competing quotes to compare, and orders sent and confirmed (one from a chosen quote,
// one straight from a request).
#include "modules/demo/demo.hpp"

#include <boost/json.hpp>

#include "modules/purchasing/purchasing.hpp"
#include "modules/sales/sales.hpp"

namespace keldra::purchasing {

namespace json = boost::json;

namespace {

// Builds a resource path such as "/purchasing/requests/42" from the id inside the named member of
// a creation response. Boost.JSON's at() and as_int64() throw if that member or its integer id is
// missing.
std::string path_of(const char* collection, const json::value& detail, const char* member) {
  return std::string(collection) + "/" + std::to_string(detail.at(member).at("id").as_int64());
}

// Today plus `days`, as the demo's dates follow the day it is loaded.
std::string in_days(int days) {
  // If today's text does not parse, the date is returned unshifted. Otherwise the days are added
  // on sys_days, so in_days(10) on the 25th lands on the 4th or 5th of the next month.
  auto d = sales::parse_date(today());
  if (!d) return today();
  return sales::date_text(std::chrono::year_month_day{std::chrono::sys_days{*d} + std::chrono::days{days}});
}

// Each text goes into the line body as it is. An empty price sends a blank unit_price, which
// line_defaults in documents.cpp replaces with the item's cost or "0".
struct DemoLine {
  const char* description;
  const char* quantity;
  const char* price;
};

// Creates the header first, then posts each line under its path, then re-reads the request. The
// re-read is what callers get, so they see the request with its lines. An empty needed_by is sent
// as JSON null.
json::value request(DemoSeed& seed, const char* title, const char* priority, const std::string& needed_by,
                    std::initializer_list<DemoLine> lines) {
  auto r = seed.call("POST", "/purchasing/requests",
                     {{"title", title},
                      {"priority", priority},
                      {"needed_by", needed_by.empty() ? json::value(nullptr) : json::value(needed_by)}});
  std::string path = path_of("/purchasing/requests", r, "request");
  for (const auto& l : lines)
    seed.call("POST", path + "/lines",
              {{"description", l.description}, {"quantity", l.quantity}, {"unit_price", l.price}});
  // Callers read the id and the lines from this detail, not from the creation response.
  return seed.call("GET", path);
}

// Posts each status in the order given. Each one must be a transition allowed from the state
// before it, so {"REQUESTED", "RECEIVED"} cannot be reversed.
void steps(DemoSeed& seed, const std::string& path, std::initializer_list<const char*> to) {
  for (const char* s : to) seed.call("POST", path + "/status/" + s, {});
}

// A quote for the request from one supplier, with its prices.
json::value quote(DemoSeed& seed, const json::value& req, std::int64_t supplier,
                  std::initializer_list<const char*> prices, const char* reference) {
  // Creates the quote from the request's lines for one supplier. The response carries both the
  // header and the lines, and both are edited next.
  auto q = seed.call("POST", "/purchasing/quotes/from-request/" + std::to_string(req.at("request").at("id").as_int64()),
                     {{"supplier_resource_id", supplier}});
  std::string path = path_of("/purchasing/quotes", q, "quote");
  auto header = q.at("quote").as_object();
  // The header's version from the creation response is sent back with the edit, together with the
  // supplier's reference.
  seed.call("PUT", path, {{"version", header.at("version")}, {"supplier_reference", reference}});
  auto lines = q.at("lines").as_array();
  std::size_t i = 0;
  // Prices pair with the quote's lines by position. Extra prices are dropped, and with fewer
  // prices the remaining lines keep their default price.
  for (const char* price : prices) {
    if (i >= lines.size()) break;
    const auto& l = lines.at(i++);
    seed.call("PUT", path + "/lines/" + std::to_string(l.at("id").as_int64()),
              {{"version", l.at("version")}, {"unit_price", price}});
  }
  // Leaving DRAFT for REQUESTED runs the check that the quote has a supplier and lines. RECEIVED
  // then leaves it open to compare or accept.
  steps(seed, path, {"REQUESTED", "RECEIVED"});
  // Re-read so the returned detail shows the new prices and the RECEIVED status.
  return seed.call("GET", path);
}

}  // namespace

// Creates records through the same HTTP routes a client uses, so every validation and state rule
// in documents.cpp applies to the demo too.
void seed_demo(DemoSeed& seed) {
  std::vector<std::int64_t> suppliers;
  auto resources = seed.call("GET", "/asset/resources");
  // Only resources whose code text starts with the "SU#" prefix are taken as demo suppliers, in
  // the order the list returns them.
  for (const auto& r : resources.as_array())
    if (std::string_view(r.at("code_text").as_string()).starts_with("SU#")) suppliers.push_back(r.at("id").as_int64());
  // The profiles and quotes below index suppliers[0] to suppliers[2], so with fewer than three
  // nothing at all is seeded.
  if (suppliers.size() < 3) return;
  auto methods = seed.call("GET", "/sales/payment-methods");
  auto terms = seed.call("GET", "/sales/payment-terms");
  const auto& m = methods.as_array();
  const auto& t = terms.as_array();
  // Cycles through the list with a modulo, so any index is valid. With two payment terms, index 3
  // picks element 1. An empty list gives null.
  auto id_at = [](const json::array& a, std::size_t i) {
    return a.empty() ? json::value(nullptr) : a.at(i % a.size()).at("id");
  };

  // Each demo supplier with its purchasing terms.
  const struct {
    int lead;
    const char* notes;
  } profiles[] = {{5, "Consegna in 5 giorni lavorativi; minimo d'ordine 100 €."},
                  {3, "Materiale elettrico: ritiro anche al banco."},
                  {10, "Vernici a richiesta: tempi lunghi per le tinte RAL speciali."}};
  // Supplier i gets payment method i and payment term i+1, so the three profiles do not all share
  // the same pair.
  for (std::size_t i = 0; i < 3; ++i)
    seed.call("PUT", "/purchasing/suppliers/" + std::to_string(suppliers[i]) + "/profile",
              {{"payment_method_id", id_at(m, i)},
               {"payment_term_id", id_at(t, i + 1)},
               {"lead_time_days", profiles[i].lead},
               {"default_vat_regime", "STANDARD"},
               {"notes", profiles[i].notes},
               {"is_active", true}});

  // Requests in every state.
  request(seed, "Scorta guanti da lavoro", "LOW", in_days(45), {{"Guanti in nitrile taglia L (conf. 100)", "10", ""}});
  // Left in SUBMITTED, so it waits for a decision.
  auto submitted = request(seed, "Filtri aria compressore", "MEDIUM", in_days(20),
                           {{"Filtro aria compressore Atlas GA30", "4", "38.50"}});
  steps(seed, path_of("/purchasing/requests", submitted, "request"), {"SUBMITTED"});
  auto rejected = request(seed, "Avvitatore a batteria nuovo", "LOW", std::string(),
                          {{"Avvitatore a impulsi 18V con due batterie", "1", "389"}});
  std::string rejected_path = path_of("/purchasing/requests", rejected, "request");
  steps(seed, rejected_path, {"SUBMITTED"});
  // The rejection goes through the /reject command rather than /status/. REJECTED is one of the
  // request's command-only states, and it needs the approve permission.
  seed.call("POST", rejected_path + "/reject", {{"notes", "Ne abbiamo due in magazzino ricambi: usare quelli."}});
  auto cancelled =
      request(seed, "Lampade reparto verniciatura", "MEDIUM", std::string(), {{"Lampada LED 150W IP65", "6", "92"}});
  // DRAFT goes straight to CANCELLED, which the request machine allows without a submission.
  steps(seed, path_of("/purchasing/requests", cancelled, "request"), {"CANCELLED"});

  // An approved request with three competing quotes, left to compare.
  auto compared = request(seed, "Cuscinetti e tenute pompa P-101", "HIGH", in_days(10),
                          {{"Cuscinetto SKF 6308-2Z", "4", ""}, {"Tenuta meccanica 35 mm", "2", ""}});
  std::string compared_path = path_of("/purchasing/requests", compared, "request");
  steps(seed, compared_path, {"SUBMITTED"});
  // The approval is a command as well, like the rejection above.
  seed.call("POST", compared_path + "/approve", {{"notes", "Urgente: fermo pompa programmato."}});
  // Totals for 4 bearings and 2 seals: 4×24.80+2×145=389.20 here, 4×22.90+2×158=407.60 next, and
  // 4×26.10+2×139=382.40 last. The cheapest bearing and the cheapest seal therefore come from
  // different suppliers.
  quote(seed, compared, suppliers[0], {"24.80", "145"}, "Off. 1182/26");
  quote(seed, compared, suppliers[1], {"22.90", "158"}, "PR-2026-877");
  quote(seed, compared, suppliers[2], {"26.10", "139"}, "Q-4410");

  // An order from the chosen quote, sent and confirmed.
  auto ordered = request(seed, "Bulloneria per carpenteria linea 2", "MEDIUM", in_days(14),
                         {{"Vite TE M12x40 8.8 zincata", "200", ""}, {"Dado M12 8 zincato", "200", ""}});
  std::string ordered_path = path_of("/purchasing/requests", ordered, "request");
  steps(seed, ordered_path, {"SUBMITTED"});
  seed.call("POST", ordered_path + "/approve", {{"notes", ""}});
  // The first supplier's quote is kept because the order is made from it. The second quote only
  // competes.
  auto a = quote(seed, ordered, suppliers[0], {"0.42", "0.11"}, "Off. 1190/26");
  quote(seed, ordered, suppliers[1], {"0.47", "0.12"}, "PR-2026-881");
  auto order =
      seed.call("POST", "/purchasing/orders/from-quote/" + std::to_string(a.at("quote").at("id").as_int64()), {});
  std::string order_path = path_of("/purchasing/orders", order, "order");
  auto header = order.at("order").as_object();
  // The order's header version from the creation response is sent back while setting the expected
  // delivery date.
  seed.call("PUT", order_path, {{"version", header.at("version")}, {"expected_date", in_days(12)}});
  // SENT first runs the supplier-and-lines check that guards leaving DRAFT. CONFIRMED is reachable
  // only from SENT.
  steps(seed, order_path, {"SENT", "CONFIRMED"});

  // An order straight from an approved request, sent and waiting for the supplier's confirmation.
  auto direct = request(seed, "Cavo e morsetti quadro Q3", "URGENT", in_days(5),
                        {{"Cavo FG16OR16 3G2,5 (m)", "50", "1.85"}, {"Morsetto a molla 4 mm²", "40", "0.95"}});
  std::string direct_path = path_of("/purchasing/requests", direct, "request");
  steps(seed, direct_path, {"SUBMITTED"});
  seed.call("POST", direct_path + "/approve", {{"notes", "Ordinare subito al fornitore abituale."}});
  // The supplier is named in the body here, unlike the quote path, where the quote already carries
  // its supplier.
  auto sent =
      seed.call("POST", "/purchasing/orders/from-request/" + std::to_string(direct.at("request").at("id").as_int64()),
                {{"supplier_resource_id", suppliers[1]}});
  // Stops at SENT, so the order counts among the awaiting states without being confirmed.
  steps(seed, path_of("/purchasing/orders", sent, "order"), {"SENT"});

  // Every purchasing permission this module checks, for the office user.
  const std::vector<std::string> office = {
      "purchasing.request.read",         "purchasing.request.create",       "purchasing.request.update",
      "purchasing.request.delete",       "purchasing.request.approve",      "purchasing.quote.read",
      "purchasing.quote.create",         "purchasing.quote.update",         "purchasing.quote.delete",
      "purchasing.purchaseorder.read",   "purchasing.purchaseorder.create", "purchasing.purchaseorder.update",
      "purchasing.purchaseorder.delete", "purchasing.supplier.read",        "purchasing.supplier.update",
      "purchasing.supplier.delete"};
  seed.grant("g.bianchi", office);
  // The maintenance manager asks for what his work orders need; the storekeeper reorders.
  seed.grant("m.rossi", {"purchasing.request.read", "purchasing.request.create", "purchasing.request.update"});
  // The storekeeper can create and read requests but not edit them afterwards.
  seed.grant("l.ferrari", {"purchasing.request.read", "purchasing.request.create"});
}

}  // namespace keldra::purchasing
