// The money rules of sales and purchasing documents: VAT to the cent, due dates, bank codes.
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "modules/sales/sales.hpp"

namespace keldra::sales {
namespace {

using Wide = __int128;

// num / den rounded half away from zero; den > 0.
Wide divide_rounded(Wide num, Wide den) {
  Wide q = num / den, r = num % den;
  if (r < 0) r = -r;
  if (2 * r >= den) q += num < 0 ? -1 : 1;
  return q;
}

constexpr Wide kRawPerCent = Decimal::kOne / 100;
constexpr Wide kHundredPercentRaw = 100 * static_cast<Wide>(Decimal::kOne);

Decimal from_cents(Wide cents) {
  Wide raw = cents * kRawPerCent;
  if (raw > INT64_MAX || raw < -INT64_MAX) throw std::overflow_error("amount out of range");
  return Decimal::from_raw(static_cast<std::int64_t>(raw));
}


}  // namespace

TaxAmounts compute_tax(Decimal amount, Decimal rate_percent, TaxMode mode) {
  // One rounding per amount: the amount to cents, then the derived amount from those cents.
  Wide cents = divide_rounded(amount.raw(), kRawPerCent);
  Wide rate = rate_percent.raw();
  if (mode == TaxMode::kNet) {
    // The same VAT a document computes on a rate's taxable amount.
    Decimal net = from_cents(cents), vat = docs::vat_on(amount, rate_percent);
    return {net, vat, net + vat};
  }
  Wide net = divide_rounded(cents * kHundredPercentRaw, kHundredPercentRaw + rate);
  return {from_cents(net), from_cents(cents - net), from_cents(cents)};
}

std::optional<Decimal> parse_rate(std::string_view text) {
  auto d = Decimal::parse(text);
  if (!d || *d < Decimal() || *d > Decimal::from_int(100)) return std::nullopt;
  return d;
}

std::chrono::year_month_day due_date(std::chrono::year_month_day issue, int days, bool end_of_month) {
  using namespace std::chrono;
  year_month_day from = end_of_month ? year_month_day(issue.year() / issue.month() / last) : issue;
  return year_month_day(sys_days(from) + std::chrono::days(days));
}

std::optional<std::chrono::year_month_day> parse_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int y = 0, m = 0, d = 0;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  y = std::stoi(std::string(text.substr(0, 4)));
  m = std::stoi(std::string(text.substr(5, 2)));
  d = std::stoi(std::string(text.substr(8, 2)));
  std::chrono::year_month_day day{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                  std::chrono::day(static_cast<unsigned>(d))};
  if (!day.ok()) return std::nullopt;
  return day;
}

std::string date_text(std::chrono::year_month_day day) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return buf;
}

}  // namespace keldra::sales
