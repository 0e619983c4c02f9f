/*
 * Advances per-company number counters in the database and writes a number as text by a pattern.
 */
#include "core/numbering.hpp"

#include <stdexcept>

#include "db/database.hpp"

namespace keldra::numbering {

std::int64_t next(db::Connection& conn, std::int64_t company_id, std::string_view series, int year) {
  // The counter row's lock and its rollback belong to the caller's transaction, so a number is
  // only reserved while that transaction lasts.
  if (!conn.in_transaction()) throw std::logic_error("numbering::next outside a write transaction");
  // One statement creates the counter or advances it, and returns the value it now holds.
  auto r = conn.query(
      "INSERT INTO numbering_counter (company_id, series, year, last_value) VALUES (?, ?, ?, 1) "
      "ON CONFLICT (company_id, series, year) DO UPDATE SET last_value = numbering_counter.last_value + 1 "
      "RETURNING last_value",
      {company_id, std::string(series), static_cast<std::int64_t>(year)});
  // The first call for a company, series and year stores and returns 1; each later call returns
  // the previous value plus one.
  return r.first().integer(0);
}

// "A{nnn}" with number 5 gives "A005"; with 12345 gives "A12345", never cut.
std::string format(std::string_view pattern, int year, std::int64_t number) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern.substr(i).starts_with("{year}")) {
      out += std::to_string(year);
      i += 6;
      continue;
    }
    // A brace not followed by n's and a closing brace is copied as text, so "{x}", "{}" and a
    // trailing "{nn" stay as they are.
    if (pattern[i] == '{') {
      std::size_t j = i + 1;
      while (j < pattern.size() && pattern[j] == 'n') ++j;
      if (j > i + 1 && j < pattern.size() && pattern[j] == '}') {
        std::string digits = std::to_string(number);
        std::size_t width = j - i - 1;
        if (digits.size() < width) out.append(width - digits.size(), '0');
        out += digits;
        i = j + 1;
        continue;
      }
    }
    out += pattern[i++];
  }
  return out;
}

}  // namespace keldra::numbering
