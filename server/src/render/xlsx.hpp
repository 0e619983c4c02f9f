#pragma once
// Spreadsheets: workbooks written with libxlsxwriter, and the first sheet of an uploaded workbook
// read with minizip + pugixml under explicit size limits (a zip bomb or a huge sheet is refused).
#include <boost/json/value.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace keldra::xlsx {

struct Sheet {
  std::string name;
  std::vector<std::string> headers;
  std::vector<std::vector<boost::json::value>> rows;  // text, number, boolean or null cells
};

// The workbook file's bytes. `tmp_dir` holds the writer's temporary file for the duration.
std::string write_workbook(const std::vector<Sheet>& sheets, const std::string& tmp_dir);

// Excel's rules for sheet names: at most 31 characters, none of []:*?/\, not empty.
std::string safe_sheet_name(std::string_view name, int index);

// A workbook that cannot be read; the message is meant for the user.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SheetRow {
  int number;  // row number in the sheet, 1-based as the user sees it
  std::vector<std::string> cells;  // text of each cell, "" when empty; numbers as written in the file
};

struct ReadLimits {
  std::size_t max_unpacked_bytes = 64 * 1024 * 1024;  // all parts read, after decompression
  std::size_t max_rows = 100000;
  std::size_t max_columns = 200;
};

// Rows of the first sheet, empty rows left out.
std::vector<SheetRow> read_first_sheet(const std::string& bytes, const std::string& tmp_dir,
                                       const ReadLimits& limits = {});

}  // namespace keldra::xlsx
