#pragma once
// The list filters on the added statuses a record carries beside its status (a JSON list kept in
// `extra_statuses`): `extra_status=A,B` keeps records with any of them, `exclude_extra_status=C`
// drops those with it, and `NONE` stands for a record without any.
#include <functional>
#include <string>
#include <vector>

#include "db/database.hpp"

namespace keldra::states {

struct AddedStatusFilter {
  std::string table;                              // "sales_order"
  std::function<bool(const std::string&)> known;  // a code the kind has; any other is a 400
  // Left out of every list that does not ask for them by name (a deleted work order).
  std::vector<std::string> hidden_unless_asked;
};

// Appends the conditions ("AND …") of the codes asked for (`extra_status`) and refused
// (`exclude_extra_status`) to a list's WHERE clause.
void add_added_status_conditions(const AddedStatusFilter& filter, std::vector<std::string> wanted,
                                 std::vector<std::string> unwanted, std::string& sql, db::Params& params);

}  // namespace keldra::states
