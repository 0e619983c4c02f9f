// The printed quote and sales order: the customer, the lines, the VAT summary by rate, the totals
// and the payment box, read through the same detail the screen loads. The print route adds the
// company header.
#include <boost/json.hpp>

#include <algorithm>

#include "core/printables.hpp"
#include "core/services.hpp"
#include "modules/sales/sales.hpp"
#include "request/context.hpp"
#include "resource/values.hpp"

namespace keldra::sales {
namespace {

namespace json = boost::json;

std::string text(const json::object& o, std::string_view field) {
  auto it = o.find(field);
  if (it == o.end() || it->value().is_null()) return {};
  if (it->value().is_string()) return std::string(it->value().as_string());
  return resource::plain_number(json::serialize(it->value()));
}

std::string comma(std::string s) {
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

std::string money_text(const std::string& value) {
  auto d = Decimal::from_db(value).value_or(Decimal());
  return "€ " + comma(d.to_fixed(2));
}

std::string money(const json::object& o, std::string_view field) { return money_text(text(o, field)); }

// "2026-03-10" as people read it: "10/03/2026".
std::string day(const std::string& iso) {
  if (iso.size() < 10) return iso;
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

std::string label_of(const Choices& list, const std::string& code) {
  for (const auto& [c, l] : list)
    if (c == code) return l;
  return code;
}

PrintedRecord sheet(RequestContext& ctx, const DocumentKind& k, std::int64_t id) {
  json::object d = document_detail(ctx, k, id);
  const json::object& h = d.at(k.core.name).as_object();
  std::string number = text(h, k.core.number_column);
  bool quote = k.core.name == "quote";

  pdf::Document doc;
  doc.title = k.label + " " + number;
  doc.subtitle = text(h, "title");

  std::vector<pdf::Field> data = {{"Numero", number}, {quote ? "Emissione" : "Data ordine", day(text(h, k.date_field))}};
  if (quote) {
    data.push_back({"Validità", day(text(h, "validity_date"))});
    if (h.at("revision").as_int64() > 0)
      data.push_back({"Revisione", std::to_string(h.at("revision").as_int64()) + " di " + text(h, "root_number")});
  } else {
    data.push_back({"Consegna prevista", day(text(h, "delivery_date"))});
    data.push_back({"Rif. ordine cliente", text(h, "purchase_order_reference")});
    if (!text(h, "quote_number").empty()) data.push_back({"Preventivo", text(h, "quote_number")});
  }
  doc.blocks.emplace_back(pdf::FieldGrid{data, 2});

  doc.blocks.emplace_back(pdf::Heading{"Cliente"});
  std::string address = text(h, "customer_address");
  if (!text(h, "customer_country").empty() && text(h, "customer_country") != "IT")
    address += (address.empty() ? "" : " · ") + text(h, "customer_country");
  doc.blocks.emplace_back(pdf::FieldGrid{{{"Ragione sociale", text(h, "customer_name")},
                                          {"Indirizzo", address},
                                          {"P.IVA", text(h, "customer_vat")},
                                          {"Codice fiscale", text(h, "customer_fiscal_code")},
                                          {"PEC", text(h, "customer_pec")},
                                          {"Codice SDI", text(h, "customer_sdi_code")}},
                                         2});
  if (quote && !text(h, "corpo_preventivo").empty()) doc.blocks.emplace_back(pdf::Notes{text(h, "corpo_preventivo")});

  pdf::Table lines{{{"#", 0.6},
                    {"Descrizione", 5},
                    {"Q.tà", 1.1, pdf::Align::kRight},
                    {"Prezzo", 1.6, pdf::Align::kRight},
                    {"Sconto", 1.3, pdf::Align::kRight},
                    {"IVA %", 0.9, pdf::Align::kRight},
                    {"Totale", 1.7, pdf::Align::kRight}},
                   {},
                   "Nessuna riga."};
  int n = 0;
  for (const auto& v : d.at("lines").as_array()) {
    const auto& l = v.as_object();
    std::string description = text(l, "description");
    if (!text(l, "detailed_description").empty()) description += "\n" + text(l, "detailed_description");
    if (!text(l, "item_internal_code").empty()) description += "\n" + text(l, "item_internal_code");
    if (text(l, "line_type") == "DESCRIPTION") {
      lines.rows.push_back({"", description, "", "", "", "", ""});
      continue;
    }
    std::string discount;
    Decimal dv = Decimal::from_db(text(l, "discount_value")).value_or(Decimal());
    if (dv != Decimal())
      discount = text(l, "discount_type") == "FIXED" ? money_text(dv.to_string()) : comma(dv.to_string()) + "%";
    lines.rows.push_back({std::to_string(++n), description, comma(text(l, "quantity")), money(l, "unit_price"), discount,
                          comma(text(l, "vat_rate")), money(l, "line_total")});
  }
  doc.blocks.emplace_back(pdf::Heading{"Righe"});
  doc.blocks.emplace_back(std::move(lines));

  pdf::Table vat{{{"Aliquota", 1.2, pdf::Align::kRight}, {"Natura", 3}, {"Imponibile", 2, pdf::Align::kRight},
                  {"IVA", 2, pdf::Align::kRight}},
                 {},
                 "Nessun importo."};
  for (const auto& v : h.at("vat_summary").as_array()) {
    const auto& r = v.as_object();
    std::string nature = text(r, "nature");
    vat.rows.push_back({comma(text(r, "vat_rate")) + "%", nature.empty() ? "" : label_of(vat_natures(), nature),
                        money(r, "taxable"), money(r, "vat")});
  }
  doc.blocks.emplace_back(pdf::Heading{"Riepilogo IVA"});
  doc.blocks.emplace_back(std::move(vat));
  std::vector<pdf::Field> totals = {{"Imponibile", money(h, "subtotal")},
                                    {"IVA", money(h, "vat_amount")},
                                    {"Totale", money(h, "total_with_vat")}};
  if (text(h, "vat_regime") == "SPLIT_PAYMENT")
    totals.push_back({"Da pagare (IVA versata dal cliente: scissione dei pagamenti)", money(h, "collectible_amount")});
  doc.blocks.emplace_back(pdf::FieldGrid{totals, 3});
  if (!text(h, "vat_regime").empty() && text(h, "vat_regime") != "STANDARD") {
    std::string note = "Regime IVA: " + label_of(vat_regimes(), text(h, "vat_regime"));
    if (!text(h, "vat_exemption_note").empty()) note += "\n" + text(h, "vat_exemption_note");
    doc.blocks.emplace_back(pdf::Text{note});
  }

  // The payment box: how and when, and where to pay.
  std::vector<pdf::Field> payment = {{"Metodo", text(h, "payment_method_name")}, {"Termine", text(h, "payment_term_name")}};
  if (h.at("payment_method_id").is_int64()) {
    auto r = ctx.db().query("SELECT bank_name, iban, swift_bic FROM sales_payment_method WHERE id = ? AND company_id = ?",
                            {h.at("payment_method_id").as_int64(), ctx.company_id()});
    if (!r.empty()) {
      payment.push_back({"Banca", r.first().text(0)});
      payment.push_back({"IBAN", r.first().text(1)});
      payment.push_back({"BIC", r.first().text(2)});
    }
  }
  doc.blocks.emplace_back(pdf::Heading{"Pagamento"});
  doc.blocks.emplace_back(pdf::FieldGrid{payment, 2});

  for (auto [field, heading] : {std::pair{"notes", "Note"}, {"terms_and_conditions", "Condizioni"}})
    if (!text(h, field).empty()) {
      doc.blocks.emplace_back(pdf::Heading{heading});
      doc.blocks.emplace_back(pdf::Notes{text(h, field)});
    }
  if (quote) doc.blocks.emplace_back(pdf::Signatures{{{"Per accettazione", text(h, "customer_name"), "", ""}}});

  std::string file = number;
  std::replace(file.begin(), file.end(), '/', '-');
  return PrintedRecord{std::move(doc), file + ".pdf"};
}

}  // namespace

void register_document_printables(Services& services) {
  for (const DocumentKind* k : {&quote_kind(), &order_kind()})
    services.printables.add({k->print_kind, k->permission + ".read", true,
                             [k](RequestContext& ctx, std::int64_t id) { return sheet(ctx, *k, id); }});
}

}  // namespace keldra::sales
