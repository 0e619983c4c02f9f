/*
 * Implements the priced-document service: exact amount rules, the party snapshot a header copies,
 * and the database steps that number a document, recompute its totals and copy its lines. Amounts
 * are multiplied and divided as raw Decimal values in __int128, so each result is rounded to the
 * cent once. from_cents turns a cent count back into a Decimal and throws when it leaves the
 * 64-bit range. recompute and copy_lines build their SQL from the Kind's table and column names
 * and run inside the caller's transaction.
 */
#include "core/business_documents.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <map>
#include <stdexcept>

#include "core/clock.hpp"
#include "core/numbering.hpp"
#include "db/database.hpp"

namespace keldra::docs {
namespace {

namespace json = boost::json;
using Wide = __int128;

// The raw value of one cent and of one hundred, used to move between raw units, cents and
// percentages.
constexpr Wide kRawPerCent = Decimal::kOne / 100;
constexpr Wide kRawHundred = 100 * static_cast<Wide>(Decimal::kOne);

// num / den rounded half away from zero; den > 0.
Wide divide_rounded(Wide num, Wide den) {
  // Truncating division, then one step away from zero when the remainder is at least half: 7/2 is
  // 3 r 1, and 2 ≥ 2 gives 4; -7/2 is -3 r -1, so it gives -4.
  Wide q = num / den, r = num % den;
  if (r < 0) r = -r;
  if (2 * r >= den) q += num < 0 ? -1 : 1;
  return q;
}

Decimal from_cents(Wide cents) {
  Wide raw = cents * kRawPerCent;
  // Bounds the value against ±INT64_MAX before the narrowing cast, so an oversized total throws
  // instead of wrapping.
  if (raw > INT64_MAX || raw < -INT64_MAX) throw std::overflow_error("amount out of range");
  return Decimal::from_raw(static_cast<std::int64_t>(raw));
}

// The exact product of two decimals, in units of 1/kOne², before any rounding.
Wide exact_product(Decimal a, Decimal b) { return static_cast<Wide>(a.raw()) * b.raw(); }

std::string trimmed(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Empty or unparsable text counts as zero.
Decimal amount(std::string_view text) { return Decimal::from_db(text).value_or(Decimal()); }

}  // namespace

Decimal line_gross(const LineAmounts& line) {
  if (line.description_only) return Decimal();
  // Uses Decimal's own multiplication, not the exact wide product that line_total rounds once.
  return line.quantity * line.unit_price;
}

Decimal line_total(const LineAmounts& line) {
  if (line.description_only) return Decimal();
  // Everything exact in units of 1/kOne², then one rounding to the cent.
  constexpr Wide kOne = Decimal::kOne;
  Wide gross = exact_product(line.quantity, line.unit_price);
  Wide net = gross;
  if (line.fixed_discount) {
    // gross is in units of 1/kOne² while the discount is in 1/kOne, so the discount is scaled by
    // kOne before subtracting.
    net = gross - static_cast<Wide>(line.discount_value.raw()) * kOne;
  } else if (line.discount_value != Decimal()) {
    // gross × (100 − pct) / 100, with pct in raw units.
    Wide kept = kRawHundred - line.discount_value.raw();
    // The divisor brings raw-percent and 1/kOne² units back to cents. For example, 3 × 9.99 at 10%
    // keeps 90% of 29.97, which is 26.973 and rounds to 26.97.
    return from_cents(divide_rounded(gross * kept, kRawHundred * kOne * kRawPerCent));
  }
  // The fixed-discount or undiscounted net, divided into cents: 29.97 less 5 gives exactly 24.97.
  return from_cents(divide_rounded(net, kOne * kRawPerCent));
}

Decimal vat_on(Decimal taxable, Decimal rate) {
  // Rounds the taxable to cents first, then cents × rate / 100 gives the VAT in cents: 100.00 at
  // 22 gives 10000 × 22 / 100 = 2200 cents.
  Wide cents = divide_rounded(taxable.raw(), kRawPerCent);
  return from_cents(divide_rounded(cents * rate.raw(), kRawHundred));
}

Totals compute_totals(const std::vector<LineAmounts>& lines, const Regime& regime) {
  // Rates highest first, then by nature, as the summary prints them.
  std::map<std::pair<Decimal, std::string>, Decimal, std::greater<>> taxable;
  Totals t;
  for (const auto& line : lines) {
    if (line.description_only) continue;
    Decimal total = line_total(line);
    t.subtotal += total;
    // A regime without VAT puts every line at 0%. A nature is kept only on 0% lines, so each taxed
    // rate gets a single row.
    Decimal rate = regime.charges_vat ? line.vat_rate : Decimal();
    std::string nature = rate == Decimal() ? regime.nature : std::string();
    taxable[{rate, nature}] += total;
  }
  for (const auto& [key, base] : taxable) {
    // VAT is computed once per rate on the summed base, so it can differ by a cent from the sum of
    // per-line VAT.
    Decimal vat = vat_on(base, key.first);
    t.vat_amount += vat;
    t.vat_summary.push_back({key.first, key.second, base, vat});
  }
  t.total_with_vat = t.subtotal + t.vat_amount;
  // Under split payment the seller collects only the subtotal.
  t.collectible = regime.split_payment ? t.subtotal : t.total_with_vat;
  return t;
}

const std::vector<std::string>& snapshot_fields() {
  static const std::vector<std::string> fields = {
      "resource_id", "name",    "address", "street",      "street_number", "zip_code", "city", "region",
      "province",    "country", "vat",     "fiscal_code", "email",         "phone",    "pec",  "sdi_code"};
  return fields;
}

json::object empty_snapshot(std::string_view prefix) {
  json::object out;
  std::string p(prefix);
  for (const auto& f : snapshot_fields())
    out[p + "_" + f] = f == "resource_id" ? json::value(nullptr) : json::value("");
  out[p + "_country"] = "IT";
  return out;
}

json::object party_snapshot(std::string_view prefix, const PartyRecord& r) {
  std::string p(prefix);
  json::object out = empty_snapshot(prefix);
  out[p + "_resource_id"] = r.id;
  out[p + "_name"] = trimmed(r.name + " " + r.lastname);
  out[p + "_street"] = r.street;
  out[p + "_street_number"] = r.street_number;
  out[p + "_zip_code"] = r.zip_code;
  out[p + "_city"] = r.city;
  out[p + "_region"] = r.region;
  out[p + "_province"] = r.province;
  out[p + "_country"] = r.country.empty() ? std::string("IT") : r.country;
  std::string code = trimmed(r.cf_piva);
  // Only a 16-character code containing a non-digit loses its VAT number. A personal code with
  // letters leaves vat empty, while 11 digits fill both vat and fiscal_code.
  bool digits = !code.empty() && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
  std::string vat = code;
  if (code.size() == 16 && !digits) vat.clear();  // a personal fiscal code is no VAT number
  out[p + "_vat"] = vat;
  out[p + "_fiscal_code"] = code;
  out[p + "_email"] = r.email;
  out[p + "_phone"] = r.phone.empty() ? r.mobile : r.phone;
  out[p + "_pec"] = r.pec;
  out[p + "_sdi_code"] = r.codice_destinatario;
  return out;
}

std::string next_number(db::Connection& conn, const Kind& kind, std::int64_t company_id, int year) {
  // Draws the next value of the kind's series for this company and year, then formats it with the
  // kind's pattern.
  return numbering::format(kind.number_pattern, year, numbering::next(conn, company_id, kind.series, year));
}

json::array summary_json(const std::vector<VatRow>& rows) {
  json::array out;
  for (const auto& r : rows)
    out.push_back({{"vat_rate", r.rate.to_string()},
                   {"nature", r.nature},
                   {"taxable", r.taxable.to_fixed(2)},
                   {"vat", r.vat.to_fixed(2)}});
  return out;
}

Totals recompute(db::Connection& conn, const Kind& kind, std::int64_t company_id, std::int64_t id) {
  // Scoped by company_id, so an id belonging to another company counts as missing and throws
  // logic_error.
  auto header =
      conn.query("SELECT vat_regime FROM " + kind.table + " WHERE id = ? AND company_id = ?", {id, company_id});
  if (header.empty()) throw std::logic_error("recompute: no such document");
  // A kind without a regime function uses the default: VAT charged, no nature, no split payment.
  Regime regime = kind.regime ? kind.regime(header.first().text(0)) : Regime{};

  struct Row {
    std::int64_t id;
    LineAmounts amounts;
    Decimal stored;
  };
  // Reads every line before writing any, then updates them from the collected rows.
  std::vector<Row> rows;
  conn.each("SELECT id, line_type, quantity, unit_price, discount_type, discount_value, vat_rate, line_total FROM " +
                kind.line_table + " WHERE " + kind.line_parent + " = ? AND company_id = ? ORDER BY sequence, id",
            {id, company_id}, [&](const db::RowView& r) {
              LineAmounts a;
              a.description_only = r.text(1) == "DESCRIPTION";
              a.quantity = amount(r.text(2));
              a.unit_price = amount(r.text(3));
              a.fixed_discount = r.text(4) == "FIXED";
              a.discount_value = amount(r.text(5));
              // A null VAT rate reads as 0%.
              a.vat_rate = r.is_null(6) ? Decimal() : amount(r.text(6));
              rows.push_back({r.integer(0), a, amount(r.text(7))});
            });
  std::vector<LineAmounts> lines;
  for (const auto& r : rows) {
    lines.push_back(r.amounts);
    Decimal total = line_total(r.amounts);
    // Rewrites only the lines whose stored total differs from the recomputed one.
    if (total != r.stored)
      conn.query("UPDATE " + kind.line_table + " SET line_total = ? WHERE id = ?", {total.to_string(), r.id});
  }
  Totals t = compute_totals(lines, regime);
  conn.query("UPDATE " + kind.table +
                 " SET subtotal = ?, vat_amount = ?, total_with_vat = ?, collectible_amount = ?, vat_summary = ? "
                 "WHERE id = ?",
             {t.subtotal.to_string(), t.vat_amount.to_string(), t.total_with_vat.to_string(), t.collectible.to_string(),
              json::serialize(summary_json(t.vat_summary)), id});
  return t;
}

const std::vector<std::string>& line_columns() {
  static const std::vector<std::string> columns = {"sequence", "line_type",  "description",   "detailed_description",
                                                   "quantity", "unit_price", "discount_type", "discount_value",
                                                   "vat_rate", "line_total", "item_id",       "price_list_item_id"};
  return columns;
}

std::vector<std::int64_t> copy_lines(db::Connection& conn, const Kind& from, std::int64_t from_id, const Kind& to,
                                     std::int64_t to_id, std::int64_t company_id) {
  // The link column comes from source_kind; an entry in more_sources for the same kind replaces
  // it. With neither, copies carry no link.
  std::string link = !to.source_line_column.empty() && to.source_kind == from.name ? to.source_line_column : "";
  for (const auto& [kind, column] : to.more_sources)
    if (kind == from.name) link = column;
  bool linked = !link.empty();
  std::string columns;
  for (const auto& c : line_columns()) columns += c + ", ";
  // An extra column is copied only when both kinds have it, since the INSERT names the same
  // columns on both sides.
  for (const auto& c : to.extra_line_columns)
    if (std::find(from.extra_line_columns.begin(), from.extra_line_columns.end(), c) != from.extra_line_columns.end())
      columns += c + ", ";
  std::vector<std::int64_t> sources;
  conn.each("SELECT id FROM " + from.line_table + " WHERE " + from.line_parent +
                " = ? AND company_id = ? ORDER BY sequence, id",
            {from_id, company_id}, [&](const db::RowView& r) { sources.push_back(r.integer(0)); });
  std::vector<std::int64_t> copies;
  // All copies share one timestamp for created_at and updated_at.
  std::string now = now_utc_iso();
  for (auto source : sources) {
    // Copies one source line per statement, so RETURNING yields the new ids in source order. The
    // new parent is to_id, company_id comes from the source row, and the source's id fills the
    // link column.
    auto r = conn.query("INSERT INTO " + to.line_table + " (company_id, " + to.line_parent + ", " + columns +
                            (linked ? link + ", " : "") + "created_at, updated_at) SELECT company_id, ?, " + columns +
                            (linked ? "id, " : "") + "?, ? FROM " + from.line_table + " WHERE id = ? RETURNING id",
                        {to_id, now, now, source});
    copies.push_back(r.first().integer(0));
  }
  return copies;
}

}  // namespace keldra::docs
