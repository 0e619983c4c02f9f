/*
 * Checks Decimal, a fixed-point number held as a signed 64-bit count of ten-thousandths, so "12"
 * is raw 120000 and the range is ±922337203685477.5807. The tests cover reading user text and
 * database text, rounding halves away from zero, text output, exact arithmetic, overflow thrown as
 * std::overflow_error, and conversion to and from double. Table tests stream the failing input
 * into each assertion, and the PrintTo overload makes gtest print a value both as text and as its
 * raw count.
 */
#include "core/decimal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace keldra {
// Readable failure messages instead of raw bytes.
void PrintTo(const Decimal& d, std::ostream* os) { *os << d.to_string() << " (raw " << d.raw() << ")"; }
}  // namespace keldra

namespace {

using keldra::Decimal;

// The largest raw value, read as 922337203685477.5807; its negation is the lowest value parse
// accepts, one unit above the int64 minimum.
constexpr std::int64_t kMaxRaw = std::numeric_limits<std::int64_t>::max();

// Only for literals the test supplies itself: throwing instead of dereferencing an empty optional
// turns a typo in a table into a test error.
Decimal dec(std::string_view text) {
  auto d = Decimal::parse(text);
  if (!d) throw std::invalid_argument("bad test literal");
  return *d;
}

TEST(DecimalTest, ParseAcceptsUserInput) {
  struct Case {
    const char* text;
    std::int64_t raw;
  };
  // A comma works as the decimal point, surrounding whitespace and a leading plus are dropped, and
  // either side of the point may be empty; "0.0001" is the smallest nonzero step, raw 1.
  const Case cases[] = {
      {"0", 0},
      {"12", 120000},
      {"12.5", 125000},
      {"1,5", 15000},
      {" -0,25 ", -2500},
      {"+3.1415", 31415},
      {"\t007.0100\n", 70100},
      {".5", 5000},
      {"5.", 50000},
      {"-0", 0},
      {"0.0001", 1},
      {"922337203685477.5807", kMaxRaw},
      {"-922337203685477.5807", -kMaxRaw},
  };
  for (const auto& c : cases) {
    const auto d = Decimal::parse(c.text);
    ASSERT_TRUE(d.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(d->raw(), c.raw) << '"' << c.text << '"';
  }
}

TEST(DecimalTest, ParseRefusesInvalidOrOutOfRange) {
  // Five fraction digits are refused, not rounded, and exponents, group separators and a second
  // separator are rejected. "-922337203685477.5808" is refused even though its raw value would fit
  // in int64.
  const char* cases[] = {
      "",      "   ",     "-",        "+",       ".",     ",",     "1.23456", "0.00001", "1e3",
      "1E3",   "1.2.3",   "1,5.0",    "1 000",   "1,000.50", "--1", "- 1",     "+-1",     "abc",
      "0x10",  "1.5-",    "12a",      "nan",     "inf",   "1_000",
      "922337203685477.5808", "-922337203685477.5808", "99999999999999999999999",
  };
  for (const char* text : cases) EXPECT_FALSE(Decimal::parse(text).has_value()) << '"' << text << '"';
}

TEST(DecimalTest, RoundIsHalfUpAwayFromZero) {
  struct Case {
    const char* in;
    int places;
    const char* out;
  };
  // Halves go away from zero on either sign: 9.9995 to 3 places is raw 99995, and the dropped 5
  // carries it to 100000, equal to "10".
  const Case cases[] = {
      {"2.345", 2, "2.35"},   {"-2.345", 2, "-2.35"}, {"2.3449", 2, "2.34"}, {"-2.3449", 2, "-2.34"},
      {"0.5", 0, "1"},        {"-0.5", 0, "-1"},      {"0.4999", 0, "0"},    {"-0.4999", 0, "0"},
      {"1.0005", 3, "1.001"}, {"9.9995", 3, "10"},    {"1.2345", 4, "1.2345"},
  };
  for (const auto& c : cases) EXPECT_EQ(dec(c.in).round(c.places), dec(c.out)) << c.in << " to " << c.places;
  // Five places exceeds the four stored digits and negative places have no meaning; both throw
  // std::invalid_argument.
  EXPECT_THROW(dec("1").round(5), std::invalid_argument);
  EXPECT_THROW(dec("1").round(-1), std::invalid_argument);
}

TEST(DecimalTest, TextOutput) {
  EXPECT_EQ(dec("12.5").to_string(), "12.5");
  EXPECT_EQ(dec("-0.0001").to_string(), "-0.0001");
  EXPECT_EQ(dec("3.000").to_string(), "3");
  EXPECT_EQ(Decimal{}.to_string(), "0");
  EXPECT_EQ(dec("-120.05").to_string(), "-120.05");
  EXPECT_EQ(Decimal::from_raw(kMaxRaw).to_string(), "922337203685477.5807");
  // to_string must cope with the int64 minimum, which parse never produces but from_raw allows.
  EXPECT_EQ(Decimal::from_raw(std::numeric_limits<std::int64_t>::min()).to_string(), "-922337203685477.5808");

  EXPECT_EQ(dec("12.5").to_fixed(2), "12.50");
  EXPECT_EQ(dec("2.345").to_fixed(2), "2.35");
  EXPECT_EQ(dec("-2.345").to_fixed(2), "-2.35");
  EXPECT_EQ(dec("2.5").to_fixed(0), "3");
  EXPECT_EQ(dec("1").to_fixed(4), "1.0000");
  // The dropped 5 of 0.0105 rounds up to 0.011, the same half-up rule that round uses.
  EXPECT_EQ(dec("0.0105").to_fixed(3), "0.011");
  // Rounds to zero: no "-0.00".
  EXPECT_EQ(dec("-0.0001").to_fixed(2), "0.00");
}

TEST(DecimalTest, AdditionIsExact) {
  // Raw integers add with no binary fractions, so ten steps of raw 1000 land exactly on raw 10000.
  EXPECT_EQ(dec("0.1") + dec("0.2"), dec("0.3"));
  Decimal total;
  for (int i = 0; i < 10; ++i) total += dec("0.1");
  EXPECT_EQ(total, Decimal::from_int(1));
  total -= dec("1.5");
  EXPECT_EQ(total, dec("-0.5"));
  EXPECT_EQ(-total, dec("0.5"));
  EXPECT_LT(dec("-0.0001"), Decimal{});
  EXPECT_GT(dec("10"), dec("9.9999"));
}

TEST(DecimalTest, MultiplicationAndDivisionRoundHalfUp) {
  struct Case {
    const char* a;
    char op;
    const char* b;
    const char* result;
  };
  // Products and quotients are brought back to four digits, halves away from zero: 1.2345 * 1.1 is
  // raw 12345 * 11000 = 135795000, which scaled down by 10000 is 13579.5 and rounds to 13580, i.e.
  // 1.358; 2 / 3 gives 6666.67 units, so 0.6667.
  const Case cases[] = {
      {"19.99", '*', "3", "59.97"},
      {"1.2345", '*', "1.1", "1.358"},        // 1.35795
      {"0.0001", '*', "0.5", "0.0001"},       // 0.00005
      {"-0.0001", '*', "0.5", "-0.0001"},
      {"0.0001", '*', "0.4999", "0"},
      {"-3", '*', "-2.5", "7.5"},
      // The intermediate product exceeds int64 but the result does not.
      {"1000000000", '*', "100000", "100000000000000"},
      {"123456789.1234", '*', "0.0001", "12345.6789"},  // 12345.67891234
      {"1", '/', "3", "0.3333"},
      {"2", '/', "3", "0.6667"},
      {"-2", '/', "3", "-0.6667"},
      {"2", '/', "-3", "-0.6667"},
      {"10", '/', "-4", "-2.5"},
      {"0.0001", '/', "2", "0.0001"},
      {"-0.0001", '/', "-2", "0.0001"},
      {"922337203685477", '/', "1000", "922337203685.477"},
  };
  for (const auto& c : cases) {
    const Decimal got = c.op == '*' ? dec(c.a) * dec(c.b) : dec(c.a) / dec(c.b);
    EXPECT_EQ(got, dec(c.result)) << c.a << ' ' << c.op << ' ' << c.b;
  }
  // Dividing by zero is a domain error, kept apart from overflow.
  EXPECT_THROW(dec("1") / Decimal{}, std::domain_error);
}

TEST(DecimalTest, OverflowThrows) {
  const Decimal max = Decimal::from_raw(kMaxRaw);
  const Decimal tiny = Decimal::from_raw(1);
  EXPECT_THROW(max + tiny, std::overflow_error);
  EXPECT_THROW(-max - tiny, std::overflow_error);
  EXPECT_THROW(max * dec("1.0001"), std::overflow_error);
  EXPECT_THROW(max / dec("0.5"), std::overflow_error);
  EXPECT_THROW(max.round(0), std::overflow_error);  // .5807 rounds up past the range
  // Negating the int64 minimum would need raw +9223372036854775808, one past the maximum.
  EXPECT_THROW(-Decimal::from_raw(std::numeric_limits<std::int64_t>::min()), std::overflow_error);
  // from_int scales by 10000: 922337203685478 becomes 9223372036854780000, past the maximum, while
  // -922337203685477 gives -9223372036854770000, which fits.
  EXPECT_THROW(Decimal::from_int(922337203685478), std::overflow_error);
  EXPECT_THROW(Decimal::from_int(std::numeric_limits<std::int64_t>::min()), std::overflow_error);
  EXPECT_EQ(Decimal::from_int(-922337203685477).raw(), -9223372036854770000);
  // Stepping one unit down from the top and back must not trip the overflow check.
  EXPECT_EQ(max - tiny + tiny, max);
}

TEST(DecimalTest, FromDbRoundsFloatNoise) {
  struct Case {
    const char* text;
    const char* value;
  };
  // Database text may carry binary noise and exponents; the fifth fraction digit decides the
  // rounding, so "1.23449999" becomes 1.2345 while "0.12344999999" stays 0.1234, and "-0.00004"
  // collapses to zero.
  const Case cases[] = {
      {"0.30000000000000004", "0.3"},
      {"0.29999999999999998", "0.3"},
      {"12.0", "12"},
      {"123", "123"},
      {"1e-05", "0"},
      {"5e-05", "0.0001"},
      {"-5E-05", "-0.0001"},
      {"-2.00005", "-2.0001"},
      {"1.23449999", "1.2345"},
      {"0.12344999999", "0.1234"},
      {"3.5e+2", "350"},
      {"0.00125e2", "0.125"},
      {" 7 ", "7"},
      {"-0.00004", "0"},
      {"1e-400", "0"},
      {"922337203685477.5807", "922337203685477.5807"},
  };
  for (const auto& c : cases) {
    const auto d = Decimal::from_db(c.text);
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(*d, dec(c.value)) << c.text;
  }
  // Comma decimals, accepted from users, are refused here; "1e400" overflows and
  // "922337203685477.58075" rounds up past the maximum.
  for (const char* text : {"", "abc", "nan", "inf", "-", ".", "1e", "1e+", "1.2.3", "1,5", "12 5", "1e400",
                           "922337203685477.58075"}) {
    EXPECT_FALSE(Decimal::from_db(text).has_value()) << '"' << text << '"';
  }
}

TEST(DecimalTest, DoubleConversions) {
  // The double is rounded to four digits, so 0.1 + 0.2, held as 0.30000000000000004, equals 0.3.
  EXPECT_EQ(Decimal::from_double(0.1 + 0.2), dec("0.3"));
  // 2.345 is stored as 2.34499999...; rounding follows the shortest text, as a person reads it.
  EXPECT_EQ(Decimal::from_double(2.345).round(2), dec("2.35"));
  EXPECT_EQ(Decimal::from_double(-1.00005), dec("-1.0001"));
  // 1e-7 is under half a raw unit and becomes zero.
  EXPECT_EQ(Decimal::from_double(1e-7), Decimal{});
  EXPECT_EQ(Decimal::from_double(123456789.0), dec("123456789"));
  // Finite and infinite values beyond the range both report overflow; NaN is a domain error
  // instead.
  EXPECT_THROW(Decimal::from_double(1e300), std::overflow_error);
  EXPECT_THROW(Decimal::from_double(INFINITY), std::overflow_error);
  EXPECT_THROW(Decimal::from_double(NAN), std::domain_error);

  // to_double must give the double nearest the decimal, so exact equality with a literal holds.
  EXPECT_EQ(dec("0.3").to_double(), 0.3);
  EXPECT_EQ(dec("-0.0001").to_double(), -0.0001);
  EXPECT_EQ(dec("12.5").to_double(), 12.5);
  // Beyond 2^53 raw units a plain raw / 1e4 rounds twice and lands on ...669.3.
  EXPECT_EQ(dec("529866616128669.2416").to_double(), 529866616128669.2416);
}

}  // namespace
