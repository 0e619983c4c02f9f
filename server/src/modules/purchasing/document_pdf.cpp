// The printed purchase request, supplier quote and purchase order: the document service's printed
// document with each kind's dates and references. The print route adds the company header.
#include <boost/json.hpp>

#include "core/printables.hpp"
#include "core/services.hpp"
#include "modules/purchasing/purchasing.hpp"

namespace keldra::purchasing {
namespace {

namespace json = boost::json;
using docs::printed_day;
using docs::printed_text;

// Optional references are printed only when they have text, so an empty value leaves no empty row.
void add_if(std::vector<pdf::Field>& data, const char* label, const std::string& value) {
  if (!value.empty()) data.push_back({label, value});
}

// A printed request omits the party and payment blocks. It always shows its five base rows and
// adds the decision and work order rows only when they are filled.
docs::PrintedKind printed_request() {
  docs::PrintedKind how;
  how.party = false;
  how.payment = false;
  how.fields = [](const json::object& h) {
    std::vector<pdf::Field> data = {{"Data richiesta", printed_day(printed_text(h, "request_date"))},
                                    {"Necessaria entro", printed_day(printed_text(h, "needed_by"))},
                                    {"Priorità", label_in(priorities(), printed_text(h, "priority"))},
                                    {"Richiedente", printed_text(h, "requester_name")},
                                    {"Stato", label_in(request_statuses(), printed_text(h, "status"))}};
    add_if(data, "Deciso da", printed_text(h, "decided_by_name"));
    add_if(data, "Nota della decisione", printed_text(h, "decision_notes"));
    add_if(data, "WorkOrder", printed_text(h, "workorder_number"));
    return data;
  };
  // Two signature boxes: the requester's, prefilled with the name, and a blank one for the
  // approval.
  how.closing = [](const json::object& h, pdf::Document& doc) {
    doc.blocks.emplace_back(
        pdf::Signatures{{{"Richiedente", printed_text(h, "requester_name"), "", ""}, {"Approvazione", "", "", ""}}});
  };
  return how;
}

// Quotes and orders print without bank details.
docs::PrintedKind printed_quote() {
  docs::PrintedKind how;
  how.bank_details = false;
  how.fields = [](const json::object& h) {
    std::vector<pdf::Field> data = {{"Data offerta", printed_day(printed_text(h, "issue_date"))},
                                    {"Validità", printed_day(printed_text(h, "validity_date"))}};
    add_if(data, "Rif. offerta fornitore", printed_text(h, "supplier_reference"));
    add_if(data, "Richiesta", printed_text(h, "request_number"));
    // A revision row appears only above revision 0. Revision 2 prints as "2 di" followed by the
    // first revision's number.
    if (h.at("revision").as_int64() > 0)
      data.push_back(
          {"Revisione", std::to_string(h.at("revision").as_int64()) + " di " + printed_text(h, "root_number")});
    return data;
  };
  return how;
}

docs::PrintedKind printed_order() {
  docs::PrintedKind how;
  how.bank_details = false;
  how.fields = [](const json::object& h) {
    std::vector<pdf::Field> data = {{"Data ordine", printed_day(printed_text(h, "order_date"))},
                                    {"Consegna prevista", printed_day(printed_text(h, "expected_date"))}};
    add_if(data, "Conferma fornitore", printed_text(h, "supplier_reference"));
    add_if(data, "Offerta", printed_text(h, "quote_number"));
    add_if(data, "Richiesta", printed_text(h, "request_number"));
    add_if(data, "WorkOrder", printed_text(h, "workorder_number"));
    return data;
  };
  // A single box for the supplier to sign the order back, labelled with the supplier's name.
  how.closing = [](const json::object& h, pdf::Document& doc) {
    doc.blocks.emplace_back(
        pdf::Signatures{{{"Per conferma del fornitore", printed_text(h, "supplier_name"), "", ""}}});
  };
  return how;
}

}  // namespace

// Registers each kind's printing under its print_kind, requiring the kind's ".read" permission.
// The kind pointer refers to the static built in documents.cpp and stays valid, while the
// PrintedKind is copied into the lambda.
void register_printables(Services& services) {
  std::vector<std::pair<const DocumentKind*, docs::PrintedKind>> kinds = {
      {&request_kind(), printed_request()}, {&quote_kind(), printed_quote()}, {&order_kind(), printed_order()}};
  for (auto& [k, how] : kinds)
    services.printables.add(
        {k->print_kind, k->permission + ".read", true, [k = k, how = how](RequestContext& ctx, std::int64_t id) {
           return docs::printed_document(ctx, *k, id, how);
         }});
}

}  // namespace keldra::purchasing
