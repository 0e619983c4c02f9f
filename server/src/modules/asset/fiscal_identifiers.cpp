// Italian fiscal identifiers of the registry's parties: checked when they have the Italian shape,
// taken as they are otherwise (foreign VAT numbers).
#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "core/bank_codes.hpp"
#include "modules/asset/registry.hpp"

namespace keldra::asset {
namespace {

// True for the empty string as well; callers check the length before calling this.
bool all_digits(std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; }

// Requires at least 11 digit characters, which check_fiscal_identifiers ensures. Digits at even
// indexes add as they are; digits at odd indexes are doubled, less 9 when the double exceeds 9 (7
// gives 14, then 5). If the ten digits sum to 23, the check digit must be (10 - 3) % 10 = 7.
bool valid_partita_iva(std::string_view s) {
  int sum = 0;
  for (int i = 0; i < 10; ++i) {
    int d = s[i] - '0';
    if (i % 2) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  return (10 - sum % 10) % 10 == s[10] - '0';
}

bool codice_fiscale_shape(std::string_view s) {
  if (s.size() != 16) return false;
  // Digits may be replaced by letters (homocodes) where the number parts are.
  static const std::string_view kDigitLike = "0123456789LMNPQRSTUV";
  // Indexes 6-7, 9-10 and 12-14 are the number parts: a digit or one of the homocode letters.
  // Every other index must be a capital letter.
  for (int i = 0; i < 16; ++i) {
    bool number_part = (i >= 6 && i <= 7) || (i >= 9 && i <= 10) || (i >= 12 && i <= 14);
    if (number_part ? kDigitLike.find(s[i]) == std::string_view::npos : (s[i] < 'A' || s[i] > 'Z')) return false;
  }
  return true;
}

// Requires a string that passes codice_fiscale_shape, so each of the first 15 characters maps to a
// value from 0 to 25. Characters at even indexes go through kOdd; those at odd indexes add their
// own value. A sum of 53 calls for 'A' + 53 % 26, which is 'B'.
bool valid_codice_fiscale(std::string_view s) {
  static const int kOdd[] = {1,  0,  5, 7, 9, 13, 15, 17, 19, 21, 2,  4,  18,
                             20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
  int sum = 0;
  for (int i = 0; i < 15; ++i) {
    char c = s[i];
    int v = c >= '0' && c <= '9' ? c - '0' : c - 'A';
    sum += i % 2 == 0 ? kOdd[v] : v;
  }
  return s[15] == 'A' + sum % 26;
}


}  // namespace

// Values are expected in capitals without blanks. A cf_piva of 11 digits is checked as a partita
// IVA, one of the 16-character shape as a codice fiscale, and anything else, empty included, is
// accepted as it is. Empty IBAN and SDI values pass.
void check_fiscal_identifiers(const std::string& cf_piva, const std::string& iban, const std::string& sdi) {
  if (cf_piva.size() == 11 && all_digits(cf_piva) && !valid_partita_iva(cf_piva))
    throw ApiError::validation("cf_piva", "Partita IVA non valida: la cifra di controllo non corrisponde.");
  if (codice_fiscale_shape(cf_piva) && !valid_codice_fiscale(cf_piva))
    throw ApiError::validation("cf_piva", "Codice fiscale non valido: il carattere di controllo non corrisponde.");
  if (!iban.empty() && !valid_iban(iban)) throw ApiError::validation("iban", "IBAN non valido: controllare le cifre.");
  // Lowercase letters are rejected here, so a caller must pass the code already in capitals.
  if (!sdi.empty() && ((sdi.size() != 6 && sdi.size() != 7) ||
                       sdi.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") != std::string::npos))
    throw ApiError::validation("codice_destinatario",
                               "Il codice destinatario SDI ha 7 caratteri (6 per la pubblica "
                               "amministrazione), lettere e cifre.");
}

}  // namespace keldra::asset
