#pragma once
// Priced business documents of sales and purchasing (quotes, orders, delivery notes, invoices,
// purchase requests…): one service driven by a descriptor per kind. A kind names its header and
// line tables, its number series, its life cycle on the state-machine engine, the party whose
// data the header copies (customer or supplier) and the column that links a line to the line it
// was copied from. The service computes every amount with `Decimal`, numbers documents through
// the numbering engine and copies lines between kinds; the module that owns a kind declares it
// and answers its routes.
#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decimal.hpp"
#include "core/state_machine.hpp"

namespace keldra {
namespace db {
class Connection;
}

namespace docs {

// ---- amounts: pure rules

// One line as the totals see it. A description line carries text only and counts for nothing.
struct LineAmounts {
  bool description_only = false;
  Decimal quantity;
  Decimal unit_price;
  bool fixed_discount = false;  // the discount is an amount off the line, else a percentage
  Decimal discount_value;
  Decimal vat_rate;  // percent
};

// quantity × price less the discount, rounded half away from zero to the cent; zero for a
// description line. std::overflow_error when out of range.
Decimal line_total(const LineAmounts& line);
// The line's amount before its discount, unrounded: a fixed discount may not pass it.
Decimal line_gross(const LineAmounts& line);

// The VAT of a taxable amount at `rate` percent, exact and rounded half away from zero to the cent.
Decimal vat_on(Decimal taxable, Decimal rate);

// What the document's VAT regime does to its lines: a regime that charges no VAT puts every line
// at 0% with the regime's nature (the code electronic invoices carry); split payment charges VAT
// but the customer pays it to the treasury, so it stays out of what the seller collects.
struct Regime {
  bool charges_vat = true;
  std::string nature;  // for 0% lines
  bool split_payment = false;
};

struct VatRow {
  Decimal rate;
  std::string nature;  // empty for taxed rates
  Decimal taxable;
  Decimal vat;
};

struct Totals {
  Decimal subtotal;                 // sum of the line totals
  Decimal vat_amount;               // sum of the VAT of each rate, computed on that rate's taxable
  Decimal total_with_vat;           // subtotal + VAT
  Decimal collectible;              // what the party pays the seller: without the VAT under split payment
  std::vector<VatRow> vat_summary;  // by rate (highest first), then nature
};

Totals compute_totals(const std::vector<LineAmounts>& lines, const Regime& regime);

// ---- the party snapshot

// The registry record of a customer or supplier, as its fields are named there.
struct PartyRecord {
  std::int64_t id = 0;
  std::string name, lastname, street, street_number, zip_code, city, region, province, country;
  std::string cf_piva, email, phone, mobile, pec, codice_destinatario;
};

// The sixteen fields every header copies, without the party prefix ("name", "vat", …).
const std::vector<std::string>& snapshot_fields();
// The header's copy of the party under `prefix` ("customer" -> customer_name, …): the name and
// last name joined, the country IT when empty, the phone else the mobile, and the combined tax
// code split into VAT number (11 digits) and fiscal code (always the code itself; a 16-character
// personal code is no VAT number).
boost::json::object party_snapshot(std::string_view prefix, const PartyRecord& party);
// The copy of nobody: every field at its default, the resource null.
boost::json::object empty_snapshot(std::string_view prefix);

// ---- kinds

struct Kind {
  std::string name;            // "quote": the detail's member and the attachment entity
  std::string table;           // "sales_quote"
  std::string line_table;      // "sales_quote_line"
  std::string line_parent;     // the line's column holding the header id: "quote_id"
  std::string number_column;   // "quote_number"
  std::string series;          // numbering series: "sales.quote"
  std::string number_pattern;  // "QT-{year}.{nnnn}"
  std::string party;           // "customer" or "supplier": the prefix of the snapshot fields
  // The line column that links a copied line to its source, and the kind it comes from ("quote").
  std::string source_line_column;
  std::string source_kind;
  // Further kinds its lines may be copied from, each with its own link column (kind -> column).
  std::vector<std::pair<std::string, std::string>> more_sources;
  // Line columns of this kind beyond the common ones; a copy carries those both kinds have.
  std::vector<std::string> extra_line_columns;
  // The VAT regime of a header's code (null or unknown: the ordinary one).
  std::function<Regime(std::string_view code)> regime;
  states::Machine machine;
};

// The next number of the kind for `year`, inside the write transaction of the new document.
std::string next_number(db::Connection& conn, const Kind& kind, std::int64_t company_id, int year);

// Reads the document's lines and regime and writes every line total and the header's totals
// (`subtotal`, `vat_amount`, `total_with_vat`, `collectible_amount`, `vat_summary`), inside the
// caller's write transaction. Lines whose amounts are unreadable count as zero.
Totals recompute(db::Connection& conn, const Kind& kind, std::int64_t company_id, std::int64_t id);

// The columns every line table has, copied as they stand when a line goes to another document;
// a kind adds its own (`Kind::extra_line_columns`).
const std::vector<std::string>& line_columns();

// Copies the lines of document `from_id` of `from` to document `to_id` of `to`, in their order,
// linking each copy to its source when `to` keeps links from `from`. Returns the new line ids.
std::vector<std::int64_t> copy_lines(db::Connection& conn, const Kind& from, std::int64_t from_id, const Kind& to,
                                     std::int64_t to_id, std::int64_t company_id);

// The VAT summary as JSON rows (`vat_rate`, `nature`, `taxable`, `vat`), as headers store it.
boost::json::array summary_json(const std::vector<VatRow>& rows);

}  // namespace docs
}  // namespace keldra
