#pragma once
// The body of a spreadsheet export, read as it is parsed: cells are counted while they arrive, so
// that a body of too many cells is refused before it is held in memory, and no JSON tree of the
// whole body is ever built next to the sheets.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "render/xlsx.hpp"

namespace keldra::files {

struct ExportRequest {
  std::string file_name;
  std::vector<xlsx::Sheet> sheets;
  std::size_t rows = 0;
};

struct ExportLimits {
  std::size_t max_sheets = 20;
  std::size_t max_cells = 2'000'000;
};

// `{"file_name": "…", "sheets": [{"name": "…", "headers": ["…"], "rows": [[cell, …], …]}, …]}`,
// cells being text, numbers, true/false or null. Throws ApiError: 400 naming the field, 413
// beyond `max_cells`.
ExportRequest read_export_request(std::string_view body, const ExportLimits& limits);

}  // namespace keldra::files
