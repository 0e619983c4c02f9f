#pragma once
// What the files of the sales module share: the money rules every sales and purchasing document
// follows (VAT, due dates, bank coordinates), the settings collections, and the registry of the
// records that keep a payment method, term or quote template in use.
#include <boost/json/object.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/business_documents.hpp"
#include "core/decimal.hpp"
#include "resource/collection.hpp"

namespace keldra {
class DemoSeed;
class RequestContext;
class Router;
struct Services;
}  // namespace keldra

namespace keldra::sales {

using Choices = std::vector<std::pair<std::string, std::string>>;

// ---- money.cpp: pure rules, no database

// Taxable amount, VAT and total of one amount at one rate, each rounded to the cent once, half
// away from zero. From a net amount the VAT is computed and added; from a gross amount the net
// is extracted and the VAT is what is left, so that net + vat == gross always holds.
struct TaxAmounts {
  Decimal net, vat, gross;
};
enum class TaxMode { kNet, kGross };
TaxAmounts compute_tax(Decimal amount, Decimal rate_percent, TaxMode mode);

// A VAT rate as the user typed it ("22", "10,5"): 0 to 100, at most 4 decimals; nothing otherwise.
std::optional<Decimal> parse_rate(std::string_view text);

// The due date of a document issued on `issue` under a term: the issue date, moved to the last
// day of its month for end-of-month terms, plus `days` days.
std::chrono::year_month_day due_date(std::chrono::year_month_day issue, int days, bool end_of_month);
// "2026-03-10" as a date; nothing for other texts or days that do not exist.
std::optional<std::chrono::year_month_day> parse_date(std::string_view text);
std::string date_text(std::chrono::year_month_day day);

// ---- settings.cpp

const Choices& vat_rates();
const Choices& vat_regimes();
const Choices& vat_natures();
const Choices& payment_method_types();

// The three lookup tables a document names.
enum class Setting { kPaymentMethod, kPaymentTerm, kQuoteTemplate };

// Records of other tables that keep a setting in use: documents register the column that names
// a method, term or template (`Reference::message` names the use, "{n}" the number of records),
// and deleting a setting that any of them names is refused with 409 and that message.
void add_use(Setting setting, resource::Reference use);

std::shared_ptr<resource::Collection> payment_method_collection();
std::shared_ptr<resource::Collection> payment_term_collection();
std::shared_ptr<resource::Collection> quote_template_collection();
void register_settings_routes(Router& router);

// ---- documents.cpp: the routes of a priced document kind over the document service

// A kind as this module serves it: the service's descriptor plus its REST collection, permission
// prefix, audit models and the rules that differ between kinds.
struct DocumentKind {
  docs::Kind core;
  std::string path;        // "/sales/quotes"
  std::string permission;  // "sales.quote"
  std::string model;       // audit model of the header: "Quote"
  std::string line_model;  // "QuoteLine"
  std::string label;       // "Preventivo"
  std::string date_field;  // "issue_date"
  std::string print_kind;  // "quote"
  std::vector<std::string> editable_states;  // header and lines change only in these
  std::shared_ptr<resource::Collection> headers;
  std::shared_ptr<resource::Collection> lines;
  // The kind's own header checks, after the common ones (`before` is null on create).
  std::function<void(RequestContext&, boost::json::object& values, const boost::json::object* before)> validate;
  // The kind's own members of the detail reply.
  std::function<void(RequestContext&, boost::json::object& detail, const boost::json::object& header)> extend_detail;
};

// Fills `kind.headers` and `kind.lines` from the kind and the header fields of its own.
void build_collections(DocumentKind& kind, std::vector<resource::Field> own_fields);
// Detail, status, lines from work orders and refresh of the party snapshot.
void register_document_routes(Router& router, const DocumentKind& kind);
states::Caller caller_of(RequestContext& ctx);
boost::json::object document_detail(RequestContext& ctx, const DocumentKind& kind, std::int64_t id);
// The document locked for a change of its content: 404 when missing, 409 when deleted, frozen or
// in a state that no longer changes.
states::Record editable_document(RequestContext& ctx, const DocumentKind& kind, std::int64_t id);
bool is_editable(const DocumentKind& kind, const states::Record& r, bool deleted);
// A new document from a body as POST takes it, numbered and dated by the kind's rules.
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
// The party snapshot of customer `resource_id` of the company; 400 on `field` when it is not one.
boost::json::object customer_snapshot(RequestContext& ctx, std::int64_t resource_id, const char* field);
// The work order's data a conversion starts from; 404 when missing, 409 when cancelled or deleted.
struct WorkOrderSource {
  std::int64_t id = 0;
  std::string number, title;
  std::vector<std::int64_t> components, services;  // what it sells: produced parts, rendered work
};
WorkOrderSource workorder_source(RequestContext& ctx, std::int64_t id);
// The company's default VAT rate of new lines.
std::string default_vat_rate(RequestContext& ctx);
const Choices& line_types();

// ---- quotes_orders.cpp
const DocumentKind& quote_kind();
const DocumentKind& order_kind();
const Choices& quote_statuses();
const Choices& order_statuses();
const Choices& order_extra_statuses();
void install_quotes_orders(Router& router, Services& services);

// document_pdf.cpp: the printed quote and order.
void register_document_printables(Services& services);

// demo.cpp
void seed_demo(DemoSeed& seed);

}  // namespace keldra::sales
