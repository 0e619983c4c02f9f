#pragma once
// Writing JSON text directly, for replies built straight from database rows (lists), where a
// tree of JSON values would cost an allocation per cell.
#include <string>
#include <string_view>

namespace keldra {

// Appends `text` as a quoted JSON string (quotes, backslashes and control characters escaped).
void append_json_string(std::string& out, std::string_view text);

}  // namespace keldra
