#pragma once
// Spreadsheets: workbooks written with libxlsxwriter, and the first sheet of an uploaded workbook
// read with minizip + pugixml under explicit size limits (a zip bomb or a huge sheet is refused).
#include <boost/json/value.hpp>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace keldra::xlsx {

struct Sheet {
  std::string name;
  std::vector<std::string> headers;
  // Text, number, boolean or null cells, row after row (a deque grows without copying what it
  // holds, which matters at two million cells); row_ends[i] is one past the last cell of row i.
  std::deque<boost::json::value> cells;
  std::deque<std::size_t> row_ends;

  void end_row() { row_ends.push_back(cells.size()); }
  void add_row(std::initializer_list<boost::json::value> row) {
    cells.insert(cells.end(), row.begin(), row.end());
    end_row();
  }
};

// The workbook file's bytes. `tmp_dir` holds the writer's temporary files for the duration; rows are
// written out as they come (the writer keeps one row in memory, not the sheet).
std::string write_workbook(const std::vector<Sheet>& sheets, const std::string& tmp_dir);

// Excel's rules for sheet names: at most 31 characters, none of []:*?/\, not empty.
std::string safe_sheet_name(std::string_view name, int index);

// A workbook that cannot be read; the message is meant for the user.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SheetRow {
  int number;                      // row number in the sheet, 1-based as the user sees it
  std::vector<std::string> cells;  // text of each cell, "" when empty; numbers as written in the file
};

struct ReadLimits {
  std::size_t max_unpacked_bytes = 64 * 1024 * 1024;  // all parts read, after decompression
  std::size_t max_rows = 100000;
  std::size_t max_columns = 200;
};

// Rows of the first sheet, empty rows left out.
std::vector<SheetRow> read_first_sheet(std::string_view bytes, const std::string& tmp_dir,
                                       const ReadLimits& limits = {});

}  // namespace keldra::xlsx
