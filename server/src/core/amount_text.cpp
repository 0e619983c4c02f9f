/*
 * Rewrites Decimal text Italian-style, with a point every three integer digits and a comma for the
 * decimal point; money adds a euro suffix.
 */
#include "core/amount_text.hpp"

#include "core/decimal.hpp"

namespace keldra {
namespace {

// "-1234.50" as "-1.234,50": the text of Decimal has a '.' separator and no grouping.
std::string italian(const std::string& plain) {
  std::size_t start = plain.empty() || plain[0] != '-' ? 0 : 1;
  std::size_t point = plain.find('.');
  std::size_t end = point == std::string::npos ? plain.size() : point;
  std::string out = plain.substr(0, start);
  for (std::size_t i = start; i < end; ++i) {
    // A point goes before each digit whose remaining count is a multiple of three: "12345" gets
    // one before '3', giving "12.345".
    if (i > start && (end - i) % 3 == 0) out += '.';
    out += plain[i];
  }
  if (point != std::string::npos) out += ',' + plain.substr(point + 1);
  return out;
}

}  // namespace

std::string number_text(const Decimal& d) { return italian(d.to_string()); }

std::string money_text(const Decimal& d) { return italian(d.to_fixed(2)) + " €"; }

}  // namespace keldra
