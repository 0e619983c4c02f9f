/*
 * Implements Decimal, a fixed-point number held as a signed 64-bit count of units of 10^-kScale,
 * that is, four places. Each operation widens to 128 bits, rounds half away from zero through
 * div_half_up wherever places are lost, and narrows through checked, which throws
 * std::overflow_error outside ±INT64_MAX. parse reads text as people type it, with a dot or a
 * comma and at most four places. from_db also reads database and exponent forms and rounds extra
 * places. from_double and to_double go through decimal text so binary rounding does not leak in.
 */
#include "core/decimal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace keldra {
namespace {

// 128-bit intermediates: a product of two raw values (scale 8) cannot overflow them.
using Wide = __int128;

// The range is symmetric: checked rejects INT64_MIN, even though from_raw itself may hold it.
constexpr std::int64_t kMaxRaw = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kPow10[] = {1, 10, 100, 1000, 10000};

std::int64_t checked(Wide v, const char* op) {
  if (v > kMaxRaw || v < -kMaxRaw) throw std::overflow_error(std::string("Decimal overflow in ") + op);
  return static_cast<std::int64_t>(v);
}

// n / d rounded half away from zero; d > 0.
Wide div_half_up(Wide n, Wide d) {
  const Wide mag = n < 0 ? -n : n;
  Wide q = mag / d;
  const Wide r = mag % d;
  // Example: for -15 / 10 the magnitude 15 gives quotient 1 and remainder 5; since 5 >= 10 - 5,
  // the quotient becomes 2 and the result is -2.
  if (r >= d - r) ++q;  // r * 2 >= d, written so it cannot overflow
  return n < 0 ? -q : q;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }  // locale-independent on purpose

std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

void check_places(int places) {
  if (places < 0 || places > Decimal::kScale) throw std::invalid_argument("Decimal places must be 0..4");
}

}  // namespace

Decimal Decimal::from_int(std::int64_t units) {
  return from_raw(checked(Wide{units} * kOne, "from_int"));
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  const std::string_view s = trim(text);
  std::size_t i = 0;
  bool negative = false;
  // A lone sign with no digits is refused below by the digit count.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';

  Wide units = 0;
  int int_digits = 0;
  for (; i < s.size() && is_digit(s[i]); ++i, ++int_digits) {
    units = units * 10 + (s[i] - '0');
    if (units > kMaxRaw) return std::nullopt;  // keeps the accumulator bounded on long inputs
  }
  std::int64_t frac = 0;
  int frac_digits = 0;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    for (++i; i < s.size() && is_digit(s[i]); ++i) {
      // A fifth fraction digit refuses the text instead of rounding it, so "1.23456" gives
      // nothing.
      if (++frac_digits > kScale) return std::nullopt;
      frac = frac * 10 + (s[i] - '0');
    }
  }
  // Trailing text or no digits at all fail: "-", "." and "1.2x" give nothing, while "5." and ",5"
  // are accepted.
  if (i != s.size() || int_digits + frac_digits == 0) return std::nullopt;

  // Example: "-1,25" gives units 1 and frac 25 with two digits, so raw is 1*10000 + 25*100 =
  // 12500, negated to -12500.
  const Wide raw = units * kOne + frac * kPow10[kScale - frac_digits];
  if (raw > kMaxRaw) return std::nullopt;
  return from_raw(static_cast<std::int64_t>(negative ? -raw : raw));
}

std::optional<Decimal> Decimal::from_db(std::string_view text) {
  const std::string_view s = trim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';

  // The value is exactly digits * 10^exponent; digits keeps no leading zeros.
  std::string digits;
  std::int64_t exponent = 0;
  bool any_digit = false;
  bool in_fraction = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (is_digit(c)) {
      any_digit = true;
      // Leading zeros are not kept but still lower the exponent once in the fraction: "0.00125"
      // gives digits "125" and exponent -5.
      if (!digits.empty() || c != '0') digits.push_back(c);
      if (in_fraction) --exponent;
    } else if (c == '.' && !in_fraction) {
      in_fraction = true;
    } else {
      break;
    }
  }
  if (!any_digit) return std::nullopt;

  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    if (i == s.size() || !is_digit(s[i])) return std::nullopt;
    std::int64_t e = 0;
    for (; i < s.size() && is_digit(s[i]); ++i) {
      // Saturate: anything this large is out of range or rounds to zero anyway.
      if (e < 1'000'000) e = e * 10 + (s[i] - '0');
    }
    exponent += exp_negative ? -e : e;
  }
  if (i != s.size()) return std::nullopt;
  // All-zero inputs such as "-0.000" give zero without a sign.
  if (digits.empty()) return Decimal{};

  // Shift to raw units; a negative shift drops digits, and only the first dropped digit
  // decides half-up rounding.
  const std::int64_t shift = exponent + kScale;
  const auto count = static_cast<std::int64_t>(digits.size());
  // Continuing "0.00125": shift is -5 + 4 = -1 and keep is 2, so raw becomes 12, and the dropped
  // digit '5' rounds it to 13, that is 0.0013.
  const std::int64_t keep = shift >= 0 ? count : count + shift;
  if (keep + std::max<std::int64_t>(shift, 0) > 19) return std::nullopt;  // >= 10^19 > int64 max

  Wide raw = 0;
  for (std::int64_t k = 0; k < keep; ++k) raw = raw * 10 + (digits[k] - '0');
  if (shift >= 0) {
    for (std::int64_t k = 0; k < shift; ++k) raw *= 10;
  } else if (keep >= 0 && digits[keep] >= '5') {
    ++raw;
  }
  if (raw > kMaxRaw) return std::nullopt;
  return from_raw(static_cast<std::int64_t>(negative ? -raw : raw));
}

Decimal Decimal::from_double(double v) {
  if (std::isnan(v)) throw std::domain_error("Decimal from NaN");
  if (std::isinf(v)) throw std::overflow_error("Decimal from infinity");
  char buf[64];
  // to_chars writes the shortest text that reads back as the same double, so 0.1 becomes "0.1"
  // rather than its long binary expansion before from_db rounds it.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc{}) throw std::overflow_error("Decimal from_double");
  const auto d = from_db(std::string_view(buf, end - buf));
  if (!d) throw std::overflow_error("Decimal overflow in from_double");
  return *d;
}

double Decimal::to_double() const {
  // Via the decimal text: raw / 1e4 would round twice once |raw| exceeds 2^53.
  const std::string text = to_string();
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

Decimal Decimal::round(int places) const {
  check_places(places);
  if (places == kScale) return *this;
  const std::int64_t unit = kPow10[kScale - places];
  // Example: round(2) of 1.235 has raw 12350 and unit 100; 123.5 rounds to 124, giving 12400, that
  // is 1.24, and -1.235 gives -1.24.
  return from_raw(checked(div_half_up(raw_, unit) * unit, "round"));
}

std::string Decimal::to_string() const {
  std::string s = to_fixed(kScale);
  if (s.find('.') != std::string::npos) {
    // Trailing zeros go first, then a bare dot: "1.5000" becomes "1.5" and "2.0000" becomes "2".
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string Decimal::to_fixed(int places) const {
  // round validates places and throws std::invalid_argument outside 0..kScale.
  const std::int64_t raw = round(places).raw_;
  // Unsigned magnitude so that from_raw(INT64_MIN) still prints.
  const std::uint64_t mag = raw < 0 ? 0 - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
  std::string s = raw < 0 ? "-" : "";
  s += std::to_string(mag / kOne);
  if (places > 0) {
    const std::string frac = std::to_string(mag % kOne / kPow10[kScale - places]);
    s += '.';
    // The fraction is padded with leading zeros to the requested width: 0.05 at two places gives
    // frac 5, printed as "05".
    s.append(places - frac.size(), '0');
    s += frac;
  }
  return s;
}

Decimal Decimal::operator-() const { return from_raw(checked(-Wide{raw_}, "negation")); }

Decimal operator+(Decimal a, Decimal b) { return Decimal::from_raw(checked(Wide{a.raw_} + b.raw_, "addition")); }

Decimal operator-(Decimal a, Decimal b) { return Decimal::from_raw(checked(Wide{a.raw_} - b.raw_, "subtraction")); }

Decimal operator*(Decimal a, Decimal b) {
  // The product has twice the scale and is brought back by dividing by kOne with rounding: 1.5 *
  // 0.0003 is 15000 * 3 = 45000, divided by 10000 that is 4.5, rounded to 5, that is 0.0005.
  return Decimal::from_raw(checked(div_half_up(Wide{a.raw_} * b.raw_, Decimal::kOne), "multiplication"));
}

Decimal operator/(Decimal a, Decimal b) {
  if (b.raw_ == 0) throw std::domain_error("Decimal division by zero");
  // Scaling the dividend first keeps four places in the quotient: 2 / 3 is 20000 * 10000 / 30000 =
  // 6666.67, rounded to 6667, that is 0.6667.
  Wide n = Wide{a.raw_} * Decimal::kOne;
  Wide d = b.raw_;
  // The sign moves to the numerator because div_half_up requires a positive divisor.
  if (d < 0) {
    n = -n;
    d = -d;
  }
  return Decimal::from_raw(checked(div_half_up(n, d), "division"));
}

}  // namespace keldra
