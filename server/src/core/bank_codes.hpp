#pragma once
// Bank coordinates as parties and payment methods carry them: IBAN by its mod-97 check digits,
// BIC by its shape. Both are checked after `normalise_bank_code` (blanks removed, capitals).
#include <string>
#include <string_view>

namespace keldra {

std::string normalise_bank_code(std::string_view text);
bool valid_iban(std::string_view iban);  // country, check digits by mod 97, 15 to 34 characters
bool valid_bic(std::string_view bic);    // 8 or 11 characters: bank, country, place, branch

}  // namespace keldra
