// The printed quote and sales order: the document service's printed document with the dates,
// references and acceptance box of each kind. The print route adds the company header.
#include <boost/json.hpp>

#include "core/printables.hpp"
#include "core/services.hpp"
#include "modules/sales/sales.hpp"

namespace keldra::sales {
namespace {

namespace json = boost::json;
using docs::printed_day;
using docs::printed_text;

// A quote prints its issue and validity dates, and a revision line such as "2 di <root number>"
// when revision is above 0. corpo_preventivo, when present, follows the party block. The quote
// closes with an acceptance signature box for the customer.
docs::PrintedKind printed_quote() {
  docs::PrintedKind how;
  how.fields = [](const json::object& h) {
    std::vector<pdf::Field> data = {{"Emissione", printed_day(printed_text(h, "issue_date"))},
                                    {"Validità", printed_day(printed_text(h, "validity_date"))}};
    if (h.at("revision").as_int64() > 0)
      data.push_back(
          {"Revisione", std::to_string(h.at("revision").as_int64()) + " di " + printed_text(h, "root_number")});
    return data;
  };
  how.after_party = [](const json::object& h, pdf::Document& doc) {
    if (!printed_text(h, "corpo_preventivo").empty())
      doc.blocks.emplace_back(pdf::Notes{printed_text(h, "corpo_preventivo")});
  };
  how.closing = [](const json::object& h, pdf::Document& doc) {
    doc.blocks.emplace_back(pdf::Signatures{{{"Per accettazione", printed_text(h, "customer_name"), "", ""}}});
  };
  return how;
}

// An order prints its dates and the customer's reference, and adds the quote number only when set.
// It has no after-party or closing blocks.
docs::PrintedKind printed_order() {
  docs::PrintedKind how;
  how.fields = [](const json::object& h) {
    std::vector<pdf::Field> data = {{"Data ordine", printed_day(printed_text(h, "order_date"))},
                                    {"Consegna prevista", printed_day(printed_text(h, "delivery_date"))},
                                    {"Rif. ordine cliente", printed_text(h, "purchase_order_reference")}};
    if (!printed_text(h, "quote_number").empty()) data.push_back({"Preventivo", printed_text(h, "quote_number")});
    return data;
  };
  return how;
}

}  // namespace

// Registers one printable per kind, needing the kind's read permission. Each lambda captures the
// kind's pointer and its own copy of the print settings.
void register_document_printables(Services& services) {
  for (const DocumentKind* k : {&quote_kind(), &order_kind()}) {
    docs::PrintedKind how = k == &quote_kind() ? printed_quote() : printed_order();
    services.printables.add(
        {k->print_kind, k->permission + ".read", true,
         [k, how](RequestContext& ctx, std::int64_t id) { return docs::printed_document(ctx, *k, id, how); }});
  }
}

}  // namespace keldra::sales
