// Printed amounts read as on screen: grouped thousands at every size, a decimal comma, the euro
// sign after.
#include "core/amount_text.hpp"

#include <gtest/gtest.h>

#include "core/decimal.hpp"

namespace keldra {
namespace {

TEST(AmountText, MoneyIsGroupedWithACommaAndTheEuroAfter) {
  struct Case {
    const char* value;
    const char* money;
    const char* number;
  };
  const Case cases[] = {
      {"4200", "4.200,00 €", "4.200"},
      {"2716.03", "2.716,03 €", "2.716,03"},
      {"-1234.5", "-1.234,50 €", "-1.234,5"},
      {"999.99", "999,99 €", "999,99"},
      {"0", "0,00 €", "0"},
      {"-0.25", "-0,25 €", "-0,25"},
      {"0.005", "0,01 €", "0,005"},
      {"100000", "100.000,00 €", "100.000"},
      {"1234567890.1234", "1.234.567.890,12 €", "1.234.567.890,1234"},
  };
  for (const auto& c : cases) {
    auto d = Decimal::parse(c.value);
    ASSERT_TRUE(d.has_value()) << c.value;
    EXPECT_EQ(money_text(*d), c.money) << c.value;
    EXPECT_EQ(number_text(*d), c.number) << c.value;
  }
}

}  // namespace
}  // namespace keldra
