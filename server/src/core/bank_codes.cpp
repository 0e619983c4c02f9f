/*
 * Validates bank codes that have already been through normalise_bank_code. An IBAN is checked by
 * its length, its country letters, its check digits and the mod-97 remainder; a BIC by its length
 * and its letters-then-alphanumerics shape.
 */
#include "core/bank_codes.hpp"

#include <cctype>

namespace keldra {
namespace {

bool letters(std::string_view s) {
  for (char c : s)
    if (c < 'A' || c > 'Z') return false;
  return !s.empty();
}

bool letters_or_digits(std::string_view s) {
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  // Accepts only capitals and digits, so lower-case input fails until normalised.
  return true;
}

}  // namespace

std::string normalise_bank_code(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

bool valid_iban(std::string_view s) {
  if (s.size() < 15 || s.size() > 34 || !letters(s.substr(0, 2)) || !letters_or_digits(s)) return false;
  if (!std::isdigit(static_cast<unsigned char>(s[2])) || !std::isdigit(static_cast<unsigned char>(s[3]))) return false;
  // The account with the country and check digits moved to its end, letters as 10..35, is 1 mod 97.
  int rest = 0;
  // Folds the number in one character at a time, a letter as its two digits, so rest stays below
  // 97. After 'G' (16), a rest of 5 becomes (500 + 16) % 97 = 31.
  auto feed = [&](char c) { rest = c <= '9' ? (rest * 10 + (c - '0')) % 97 : (rest * 100 + (c - 'A' + 10)) % 97; };
  for (char c : s.substr(4)) feed(c);
  for (char c : s.substr(0, 4)) feed(c);
  return rest == 1;
}

bool valid_bic(std::string_view s) {
  if (s.size() != 8 && s.size() != 11) return false;
  return letters(s.substr(0, 6)) && letters_or_digits(s.substr(6));
}

}  // namespace keldra
