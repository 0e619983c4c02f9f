/*
 * Turns the added-status codes a list asks for and refuses into SQL conditions appended to its
 * WHERE clause. Each code other than NONE adds one LIKE pattern to params, in the same order as
 * its placeholder.
 */
#include "core/added_status_filter.hpp"

#include <algorithm>

#include "core/api_error.hpp"

namespace keldra::states {

void add_added_status_conditions(const AddedStatusFilter& filter, std::vector<std::string> wanted,
                                 std::vector<std::string> unwanted, std::string& sql, db::Params& params) {
  auto check = [&filter](const std::string& code) {
    if (code != "NONE" && !filter.known(code))
      throw ApiError::validation("extra_status", "Stato aggiunto sconosciuto: " + code + ".");
  };
  // A code is stored quoted in the JSON list: matching `"CODE"` never takes one code for another.
  const std::string column = filter.table + ".extra_statuses";
  std::string any;
  for (const auto& code : wanted) {
    check(code);
    // Wanted codes are OR'ed into one group. For example, wanted {A, NONE} gives " AND
    // (x.extra_statuses LIKE ? OR x.extra_statuses = '[]')" with the one parameter %"A"%.
    any += any.empty() ? "" : " OR ";
    if (code == "NONE") {
      any += column + " = '[]'";
    } else {
      any += column + " LIKE ?";
      params.emplace_back("%\"" + code + "\"%");
    }
  }
  if (!any.empty()) sql += " AND (" + any + ")";
  // unwanted is taken by value, so the hidden codes appended here never reach the caller's vector.
  for (const auto& code : filter.hidden_unless_asked)
    if (std::find(wanted.begin(), wanted.end(), code) == wanted.end()) unwanted.push_back(code);
  for (const auto& code : unwanted) {
    check(code);
    if (code == "NONE") {
      sql += " AND " + column + " <> '[]'";
    } else {
      sql += " AND " + column + " NOT LIKE ?";
      params.emplace_back("%\"" + code + "\"%");
    }
  }
}

}  // namespace keldra::states
