// Demo sales: the usual ways an Italian workshop is paid, two quote templates, quotes in every
// state with a family of revisions, and orders with added statuses, one of them completed with
// its stock issued.
#include "modules/demo/demo.hpp"

#include <boost/json.hpp>

#include "core/clock.hpp"
#include "modules/sales/sales.hpp"

namespace keldra::sales {

namespace json = boost::json;

namespace {

// Builds the path of a created record from the reply. ("/sales/quotes", {"quote":{"id":7}},
// "quote") gives "/sales/quotes/7". boost::json's at throws if the member is missing.
std::string id_path(const char* collection, const json::value& reply, const char* member) {
  return std::string(collection) + "/" + std::to_string(reply.at(member).at("id").as_int64());
}

// Quantities, prices and discounts are text, the way the editor sends them.
struct DemoLine {
  const char* type;
  const char* description;
  const char* quantity;
  const char* price;
  const char* discount;
};

// Posts one line per entry. DESCRIPTION lines send only type and description, because the line
// validation zeroes every amount for them anyway.
void add_lines(DemoSeed& seed, const std::string& doc, std::initializer_list<DemoLine> lines) {
  for (const auto& l : lines) {
    json::object body{{"line_type", l.type}, {"description", l.description}};
    if (std::string_view(l.type) != "DESCRIPTION") {
      body["quantity"] = l.quantity;
      body["unit_price"] = l.price;
      body["discount_value"] = l.discount;
    }
    seed.call("POST", doc + "/lines", body);
  }
}

// Customers are the registry resources whose code text starts with "CO#". With no customer or no
// template the function returns before creating any document. Every quote and order uses the first
// payment method and the second term, which seed_demo creates beforehand.
void seed_documents(DemoSeed& seed) {
  std::vector<std::int64_t> customers;
  auto resources = seed.call("GET", "/asset/resources");
  for (const auto& r : resources.as_array())
    if (std::string_view(r.at("code_text").as_string()).starts_with("CO#")) customers.push_back(r.at("id").as_int64());
  auto templates = seed.call("GET", "/sales/templates");
  auto methods = seed.call("GET", "/sales/payment-methods");
  auto terms = seed.call("GET", "/sales/payment-terms");
  if (customers.empty() || templates.as_array().empty()) return;
  // Cycles through the customers: with three customers, who = 4 picks customers[1].
  auto customer = [&](std::size_t i) { return customers[i % customers.size()]; };
  json::value method = methods.as_array().at(0).at("id"), term = terms.as_array().at(1).at("id");

  // who also chooses the template by who % 2, so two templates must exist; seed_demo posts exactly
  // two. extra adds members to the body or overrides them.
  auto new_quote = [&](const char* title, std::size_t who, json::object extra = {}) {
    json::object body{{"title", title},
                      {"customer_resource_id", customer(who)},
                      {"payment_method_id", method},
                      {"payment_term_id", term},
                      {"template_id", templates.as_array().at(who % 2).at("id")}};
    for (const auto& [k, v] : extra) body[k] = v;
    return seed.call("POST", "/sales/quotes", body);
  };
  // Posts the steps in the given order, because each one is a transition from the state the
  // previous step left.
  auto step = [&](const std::string& doc, std::initializer_list<const char*> steps) {
    for (const char* s : steps) seed.call("POST", doc + "/status/" + s, {});
  };

  // Quotes in every state.
  struct DemoQuote {
    const char* title;
    std::vector<const char*> steps;
    int issued_days_ago;
  };
  // Each quote gets the same lines first, then its status steps. issued_days_ago places its issue
  // date in the past.
  const DemoQuote quotes[] = {
      {"Manutenzione semestrale linea imbottigliamento", {}, 0},
      {"Revisione compressore aria", {"SENT"}, 6},
      {"Sostituzione cuscinetti mandrino", {"SENT", "REJECTED"}, 20},
      {"Verniciatura carter di protezione", {"SENT", "EXPIRED"}, 75},
      {"Fornitura ricambi pressa", {"CANCELLED"}, 12},
  };
  using namespace std::chrono;
  // A local date that cannot be parsed falls back to a fixed date, so seeding still proceeds.
  auto today = parse_date(local_date(now_unix_millis())).value_or(year_month_day(2026y / 1 / 1));
  auto day = [&](int offset) { return date_text(year_month_day(sys_days(today) + days(offset))); };
  std::size_t n = 0;
  for (const auto& q : quotes) {
    // Valid for 30 days from issue, as the templates say.
    auto created = new_quote(q.title, n++,
                             {{"issue_date", day(-q.issued_days_ago)}, {"validity_date", day(30 - q.issued_days_ago)}});
    std::string doc = id_path("/sales/quotes", created, "quote");
    add_lines(seed, doc,
              {{"MANUAL", "Manodopera tecnico specializzato", "8", "48", "0"},
               {"MANUAL", "Trasferta", "1", "65", "0"},
               {"MANUAL", "Kit ricambi", "1", "210", "10"},
               {"DESCRIPTION", "Intervento da programmare con il responsabile di stabilimento.", "", "", ""}});
    for (const char* s : q.steps) seed.call("POST", doc + "/status/" + s, {});
  }

  // A family of revisions: the first sent, the second sent after a change of price, the third a draft.
  auto family = new_quote("Impianto di lubrificazione centralizzata", 1);
  std::string rev0 = id_path("/sales/quotes", family, "quote");
  add_lines(seed, rev0, {{"MANUAL", "Centralina di lubrificazione", "1", "1850", "0"},
                         {"MANUAL", "Posa e collaudo", "12", "52", "0"}});
  step(rev0, {"SENT"});
  auto rev1 = seed.call("POST", rev0 + "/revision", {});
  std::string rev1_path = id_path("/sales/quotes", rev1, "quote");
  const auto& unit = rev1.at("lines").at(0);
  seed.call("PUT", rev1_path + "/lines/" + std::to_string(unit.at("id").as_int64()),
            {{"version", unit.at("version")}, {"unit_price", "1790"}});
  step(rev1_path, {"SENT"});
  seed.call("POST", rev1_path + "/revision", {});

  // An accepted quote becomes an order, shipping now.
  auto accepted = new_quote("Retrofit quadro elettrico tornio", 2);
  std::string accepted_path = id_path("/sales/quotes", accepted, "quote");
  add_lines(seed, accepted_path, {{"MANUAL", "Quadro elettrico a norma", "1", "4200", "5"},
                                  {"MANUAL", "Cablaggio e messa in servizio", "16", "50", "0"}});
  step(accepted_path, {"SENT"});
  auto shipping = seed.call("POST", "/sales/orders/from-quote/" + std::to_string(accepted.at("quote").at("id").as_int64()), {});
  std::string shipping_path = id_path("/sales/orders", shipping, "order");
  step(shipping_path, {"CONFIRMED"});
  // Reads the order again first, because each earlier call raised its version and the extra-status
  // PUT must send the current one.
  auto extra = [&](const std::string& doc, const char* code, const char* note) {
    auto d = seed.call("GET", doc);
    seed.call("PUT", doc + "/extra-status",
              {{"version", d.at("order").at("version")}, {"extra_status", code}, {"note", note}});
  };
  extra(shipping_path, "SHIPPING", "Consegna con corriere espresso, ritiro previsto venerdì.");

  // The purchase order reference follows who: who = 3 gives "ODA-413".
  auto new_order = [&](const char* title, std::size_t who) {
    return id_path("/sales/orders",
                   seed.call("POST", "/sales/orders",
                             {{"title", title}, {"customer_resource_id", customer(who)}, {"payment_method_id", method},
                              {"payment_term_id", term}, {"purchase_order_reference", "ODA-" + std::to_string(410 + who)}}),
                   "order");
  };
  // Confirmed and started, then marked BLOCKED through an extra status with its reason.
  std::string blocked = new_order("Manutenzione straordinaria nastri", 3);
  add_lines(seed, blocked, {{"MANUAL", "Sostituzione nastro trasportatore", "1", "980", "0"}});
  step(blocked, {"CONFIRMED", "IN_PROGRESS"});
  extra(blocked, "BLOCKED", "In attesa del nastro dal fornitore.");

  // Left in its first state, with a CANCELLED extra status and a note.
  std::string frozen = new_order("Fornitura guarnizioni", 4);
  add_lines(seed, frozen, {{"MANUAL", "Guarnizioni in NBR", "50", "2.40", "0"}});
  extra(frozen, "CANCELLED", "Il cliente ha annullato la richiesta.");

  // Completed with its stock lines issued from the warehouse that keeps them.
  auto items = seed.call("GET", "/warehouse/items");
  for (const auto& it : items.as_array()) {
    const auto& item = it.as_object();
    if (item.at("item_type") != "STOCK" || item.at("total_stock").to_number<double>() < 4) continue;
    std::string done = new_order("Ricambi per manutenzione pompe", 0);
    seed.call("POST", done + "/lines",
              {{"line_type", "COMPONENT"}, {"description", item.at("name")}, {"item_id", item.at("id")},
               {"quantity", "2"}, {"unit_price", "25"}});
    add_lines(seed, done, {{"MANUAL", "Montaggio", "2", "48", "0"}});
    step(done, {"CONFIRMED", "IN_PROGRESS"});
    // Completing with stock_out issues the stock lines from the item's own warehouse.
    seed.call("POST", done + "/status/COMPLETED", {{"stock_out", true}, {"warehouse_id", item.at("warehouse_id")}});
    break;
  }

  std::string deleted = new_order("Ordine inserito due volte", 1);
  seed.call("DELETE", deleted, {{"note", "Doppione dell'ordine del cliente."}});

  // A quote and an order drawn from a work order's operations.
  auto workorders = seed.call("GET", "/workorder/workorders");
  if (!workorders.as_array().empty()) {
    auto wo = std::to_string(workorders.as_array().at(0).at("id").as_int64());
    seed.call("POST", "/sales/quotes/from-workorder/" + wo, {});
  }
}

}  // namespace

// The settings go first with version 0. Then come payment methods, terms and templates, which
// seed_documents needs, followed by the documents and the grants.
void seed_demo(DemoSeed& seed) {
  seed.call("PUT", "/sales/settings",
            {{"version", 0},
             {"default_vat_rate", "22"},
             {"default_vat_regime", "STANDARD"},
             {"default_vat_exemption_note", ""}});

  seed.call("POST", "/sales/payment-methods",
            {{"name", "Bonifico Banca Intesa"},
             {"method_type", "MP05"},
             {"bank_name", "Intesa Sanpaolo, filiale di Padova"},
             {"iban", "IT10 X030 6909 6061 0000 0063 412"},
             {"swift_bic", "BCITITMM"},
             {"is_default", true}});
  seed.call("POST", "/sales/payment-methods",
            {{"name", "RIBA UniCredit"},
             {"method_type", "MP12"},
             {"bank_name", "UniCredit, agenzia di Vigonza"},
             {"iban", "IT10Z0200812150000100123456"},
             {"swift_bic", "UNCRITMMXXX"}});
  seed.call("POST", "/sales/payment-methods", {{"name", "Contanti"}, {"method_type", "MP01"}});

  // days and end_of_month describe each term's due date, as the text of each description explains.
  struct Term {
    const char* name;
    int days;
    bool end_of_month;
    const char* description;
  };
  const Term terms[] = {
      {"Rimessa diretta", 0, false, "Pagamento alla consegna della fattura."},
      {"30 gg d.f.f.m.", 30, true, "30 giorni data fattura fine mese."},
      {"60 gg d.f.f.m.", 60, true, "60 giorni data fattura fine mese."},
      {"90 gg d.f.f.m.", 90, true, "90 giorni data fattura fine mese."},
      {"30 gg d.f.", 30, false, "30 giorni data fattura."},
  };
  // Exactly one term, "30 gg d.f.f.m.", is posted as the default.
  for (const auto& t : terms)
    seed.call("POST", "/sales/payment-terms",
              {{"name", t.name},
               {"days", t.days},
               {"end_of_month", t.end_of_month},
               {"description", t.description},
               {"is_default", std::string(t.name) == "30 gg d.f.f.m."}});

  // The corpo_preventivo text is what the printed quote shows right after the customer block.
  seed.call("POST", "/sales/templates",
            {{"name", "Manutenzione programmata"},
             {"description", "Contratto di manutenzione preventiva su macchine utensili."},
             {"notes", "Prezzi IVA esclusa. Offerta valida 30 giorni."},
             {"terms_and_conditions",
              "- Interventi in orario 8–17, dal lunedì al venerdì\n- Ricambi fatturati a parte a prezzo di listino\n"
              "- Pagamento: 30 gg d.f.f.m."},
             {"corpo_preventivo",
              "## Oggetto\n\nManutenzione preventiva semestrale delle macchine indicate.\n\n"
              "## Attività comprese\n\n- Controllo e ingrassaggio guide\n- Verifica circuiti idraulici\n"
              "- Rapporto di intervento firmato"}});
  seed.call(
      "POST", "/sales/templates",
      {{"name", "Riparazione a consuntivo"},
       {"description", "Riparazione di guasto con manodopera e ricambi a consuntivo."},
       {"notes", "Importi indicativi: si fattura il tempo effettivo."},
       {"terms_and_conditions", "- Manodopera a ore, trasferta a forfait\n- Garanzia 6 mesi sulle parti sostituite"},
       {"corpo_preventivo", "## Intervento\n\nDiagnosi e riparazione del guasto segnalato."}});

  seed_documents(seed);

  // The first user gets every sales quote and order permission plus settings and tax calculator
  // read. The second user gets only the tax calculator.
  seed.grant("g.bianchi", {"sales.settings.read", "sales.taxcalculator.read", "sales.quote.read", "sales.quote.create",
                           "sales.quote.update", "sales.quote.delete", "sales.salesorder.read", "sales.salesorder.create",
                           "sales.salesorder.update", "sales.salesorder.delete"});
  seed.grant("m.rossi", {"sales.taxcalculator.read"});
}

}  // namespace keldra::sales
