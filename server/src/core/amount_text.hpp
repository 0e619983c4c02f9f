#pragma once

// Amounts and quantities as printed documents show them, the same way the interface does:
// thousands grouped with a point, a decimal comma, the euro sign after ("4.200,00 €").
#include <string>

namespace keldra {

class Decimal;

// "1.234,5", "-0,25", "3": the minimal digits, thousands grouped.
std::string number_text(const Decimal& d);

// "4.200,00 €", "-1.234,50 €", "0,00 €": rounded half-up to cents.
std::string money_text(const Decimal& d);

}  // namespace keldra
