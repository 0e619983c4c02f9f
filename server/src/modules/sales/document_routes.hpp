#pragma once
// The routes every priced business document shares, over the document service: the header with
// its party snapshot and totals, the lines and their editor's rules, the detail, the status
// protocol on the state-machine engine, lines taken from work orders and the refresh of the
// party's data. A module declares its kinds (sales quotes, purchase orders…) as `DocumentKind`s
// and registers them here; what differs between the modules' families (the party's resource
// type, the VAT rules, the lookup tables, the prices taken from work orders) is data of the kind.
// They live in the sales module, beside the payment and VAT settings the families share, because
// document lines point at warehouse items and work-order components: purchasing, a later module,
// builds on them here.
#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/business_documents.hpp"
#include "core/decimal.hpp"
#include "core/printables.hpp"
#include "core/state_machine.hpp"
#include "resource/collection.hpp"

namespace keldra {
class RequestContext;
class Router;
}  // namespace keldra

namespace keldra::docs {

using Choices = std::vector<std::pair<std::string, std::string>>;

// The company's default VAT regime of new documents and the exemption note that goes with it.
struct VatDefaults {
  std::string regime = "STANDARD";
  std::string exemption_note;
};

// What the kinds of one module share.
struct Family {
  std::string app;              // audit application and collection app: "sales"
  std::string party_type;       // registry resource type of the party: "RTYPE003"
  std::string party_label;      // "Cliente"
  std::string party_mismatch;   // the error when the chosen resource is not of that type
  std::string documents_label;  // "documenti di vendita", in messages about records in use
  std::string payment_method_table;
  std::string payment_term_table;
  // Prices a line takes from a work-order component `c` (with its item `i`) and operation `s`, as
  // SQL expressions ("c.unit_selling_price", "s.selling_price").
  std::string component_price;
  std::string service_price;
  const Choices* regimes = nullptr;
  const Choices* natures = nullptr;  // labels of the VAT natures of 0% lines
  const Choices* line_types = nullptr;
  // A VAT rate as typed ("22", "10,5"), or nothing.
  std::function<std::optional<Decimal>(std::string_view)> parse_rate;
  // The company's default VAT rate of new lines.
  std::function<std::string(RequestContext&)> default_vat_rate;
  // The company's default regime and exemption note of new documents.
  std::function<VatDefaults(RequestContext&)> vat_defaults;
};

// A kind as a module serves it: the service's descriptor plus its REST collection, permission
// prefix, audit models and the rules that differ between kinds.
struct DocumentKind {
  Kind core;
  Family family;
  std::string path;                          // "/sales/quotes"
  std::string permission;                    // "sales.quote"
  std::string model;                         // audit model of the header: "Quote"
  std::string line_model;                    // "QuoteLine"
  std::string label;                         // "Preventivo"
  bool feminine = false;                     // the label's gender: "Richiesta … non trovata"
  std::string date_field;                    // "issue_date"
  std::string print_kind;                    // "quote"
  std::vector<std::string> editable_states;  // header and lines change only in these
  // States reached only through the kind's own commands (an approval), never `status/{S}`.
  std::vector<std::string> command_only;
  std::shared_ptr<resource::Collection> headers;
  std::shared_ptr<resource::Collection> lines;
  // The kind's own header checks, after the common ones (`before` is null on create).
  std::function<void(RequestContext&, boost::json::object& values, const boost::json::object* before)> validate;
  // The kind's own line defaults and checks, before the amounts are computed.
  std::function<void(RequestContext&, boost::json::object& values, const boost::json::object* before)> validate_line;
  // The kind's own members of the detail reply.
  std::function<void(RequestContext&, boost::json::object& detail, const boost::json::object& header)> extend_detail;
};

// A participle or adjective ending in "o" agreeing with the kind's label: "trovato" -> "trovata".
std::string agreeing(const DocumentKind& kind, std::string masculine);

// Fills `kind.headers` and `kind.lines` from the kind and the fields of its own.
void build_collections(DocumentKind& kind, std::vector<resource::Field> own_fields,
                       std::vector<resource::Field> own_line_fields = {});
// Detail, status, lines from work orders and refresh of the party snapshot ("refresh-customer").
void register_document_routes(Router& router, const DocumentKind& kind);
states::Caller caller_of(RequestContext& ctx);
boost::json::object document_detail(RequestContext& ctx, const DocumentKind& kind, std::int64_t id);
// The document locked for a change of its content: 404 when missing, 409 when deleted, frozen or
// in a state that no longer changes.
states::Record editable_document(RequestContext& ctx, const DocumentKind& kind, std::int64_t id);
bool is_editable(const DocumentKind& kind, const states::Record& r, bool deleted);
// A new document made by the server from another one (a conversion), numbered and dated by the
// kind's rules: the party snapshot in `body` is kept as the source had it, and copied from the
// registry only when it names nobody.
boost::json::object create_document(RequestContext& ctx, const DocumentKind& kind, const boost::json::object& body,
                                    const boost::json::object& server_values = {});
// Copies the lines of one document to another through the service, each copy audited under its
// new document.
void copy_lines(RequestContext& ctx, const DocumentKind& from, std::int64_t from_id, const DocumentKind& to,
                std::int64_t to_id);
// Adds lines taken from work-order components and operations of the company (once each id).
std::size_t add_workorder_lines(RequestContext& ctx, const DocumentKind& kind, std::int64_t id,
                                const std::vector<std::int64_t>& component_ids,
                                const std::vector<std::int64_t>& service_ids);
// The party snapshot of resource `resource_id` of the company, which must be of the kind's party
// type; 400 on `field` otherwise.
boost::json::object party_of(RequestContext& ctx, const DocumentKind& kind, std::int64_t resource_id,
                             const std::string& field);
// "Via Roma 1, 20100 Milano (MI)" from the snapshot fields under `prefix`.
std::string address_of(const boost::json::object& values, const boost::json::object* before, const std::string& prefix);
// The work order's data a conversion starts from; 404 when missing, 409 when cancelled or deleted.
struct WorkOrderSource {
  std::int64_t id = 0;
  std::string number, title;
  std::vector<std::int64_t> components, services;  // what it sells: produced parts, rendered work
};
WorkOrderSource workorder_source(RequestContext& ctx, std::int64_t id);
// The list condition `workorder_id={id}`: documents that name the work order in their header or
// hold lines taken from its components or operations.
void workorder_condition(RequestContext& ctx, const DocumentKind& kind, std::string& sql, db::Params& params);
// The printed document of a kind, built from its detail: the kind's own header fields, the
// party, the lines, the VAT summary, the totals, the payment box, the notes and conditions.
struct PrintedKind {
  // The kind's fields in the data block under the title.
  std::function<std::vector<pdf::Field>(const boost::json::object& header)> fields;
  // Blocks of its own after the party (a quote's body) and at the end (signatures).
  std::function<void(const boost::json::object& header, pdf::Document& doc)> after_party;
  std::function<void(const boost::json::object& header, pdf::Document& doc)> closing;
  bool party = true;    // the party block (a purchase request names none)
  bool payment = true;  // the payment box
  // The payment method's bank coordinates in it: where the party pays us (not on what we buy).
  bool bank_details = true;
};
PrintedRecord printed_document(RequestContext& ctx, const DocumentKind& kind, std::int64_t id, const PrintedKind& how);
// Texts as printed documents show them: "1.234,50" amounts with the euro sign, "10/03/2026" days.
std::string printed_text(const boost::json::object& o, std::string_view field);
std::string printed_money(const boost::json::object& o, std::string_view field);
std::string printed_day(const std::string& iso);

// Identifiers of an array member of a body (absent or null: none); 400 otherwise.
std::vector<std::int64_t> ids_in(const boost::json::object& body, const char* field);

}  // namespace keldra::docs
