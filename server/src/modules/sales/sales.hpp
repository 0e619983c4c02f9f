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
#include "modules/sales/document_routes.hpp"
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

// ---- the document routes of core, under the names this module has always used

using docs::add_workorder_lines;
using docs::build_collections;
using docs::caller_of;
using docs::copy_lines;
using docs::create_document;
using docs::document_detail;
using docs::DocumentKind;
using docs::editable_document;
using docs::is_editable;
using docs::register_document_routes;
using docs::workorder_source;
using docs::WorkOrderSource;
// What every sales kind shares: customers, the sales settings' VAT rules and lookup tables.
docs::Family sales_family();
// The company's default VAT rate of new lines.
std::string default_vat_rate(RequestContext& ctx);
// The company's default regime and exemption note of new documents.
docs::VatDefaults vat_defaults(RequestContext& ctx);
const Choices& line_types();
// What a VAT regime code does to a document's lines.
docs::Regime regime_of(std::string_view code);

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
