#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keldra {

// Fixed-point number for money and quantities: an int64 count of 1/10000 units.
// Arithmetic never goes through binary floating point, so 0.1 + 0.2 == 0.3 exactly.
// The usable range is symmetric (|raw| <= INT64_MAX) so negation can never overflow;
// every operation that would leave it throws std::overflow_error.
class Decimal {
 public:
  static constexpr int kScale = 4;
  static constexpr std::int64_t kOne = 10000;
  // The largest quantity or unit amount a person types (a billion): anything beyond is a
  // mistake, and the products and sums of such values stay far inside the exact range.
  static constexpr std::int64_t kMaxTyped = 1'000'000'000;

  constexpr Decimal() = default;

  static constexpr Decimal from_raw(std::int64_t raw) {
    Decimal d;
    d.raw_ = raw;
    return d;
  }
  // Throws std::overflow_error when out of range.
  static Decimal from_int(std::int64_t units);

  // User input: optional sign, digits, at most one '.' or ',' separator, at most 4 decimals,
  // surrounding blanks allowed; no exponent, no thousands separators, at least one digit.
  // nullopt when invalid or out of range; extra decimals are refused, never truncated.
  static std::optional<Decimal> parse(std::string_view text);

  // A value read back from a database, where REAL columns yield texts such as
  // "0.30000000000000004", "1e-05" or "12.0". Rounded half-up (away from zero) to 4 places
  // on the exact decimal text. nullopt when not a number or out of range.
  static std::optional<Decimal> from_db(std::string_view text);

  // Rounded half-up to 4 places from the shortest text that round-trips the double, so
  // from_double(2.345).round(2) is 2.35 as a person would expect.
  // Throws std::overflow_error when out of range or infinite, std::domain_error for NaN.
  static Decimal from_double(double v);

  constexpr std::int64_t raw() const { return raw_; }

  // For JSON output only: the double nearest to the exact value, so its shortest text is
  // to_string().
  double to_double() const;

  // Half-up away from zero to `places` (0..4, else std::invalid_argument).
  Decimal round(int places) const;

  // Minimal text: "12.5", "-0.0001", "3", "0".
  std::string to_string() const;
  // Rounded half-up to `places` (0..4), then padded with zeros: "12.50".
  std::string to_fixed(int places) const;

  friend constexpr auto operator<=>(const Decimal&, const Decimal&) = default;
  friend constexpr bool operator==(const Decimal&, const Decimal&) = default;

  Decimal operator-() const;
  friend Decimal operator+(Decimal a, Decimal b);
  friend Decimal operator-(Decimal a, Decimal b);
  // Rounded half-up to 4 places.
  friend Decimal operator*(Decimal a, Decimal b);
  // Rounded half-up to 4 places; division by zero throws std::domain_error.
  friend Decimal operator/(Decimal a, Decimal b);

  Decimal& operator+=(Decimal other) { return *this = *this + other; }
  Decimal& operator-=(Decimal other) { return *this = *this - other; }
  Decimal& operator*=(Decimal other) { return *this = *this * other; }
  Decimal& operator/=(Decimal other) { return *this = *this / other; }

 private:
  std::int64_t raw_ = 0;
};

}  // namespace keldra
