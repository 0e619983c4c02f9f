/*
 * Converts between in-memory sheets and .xlsx files, passing through a temporary file on disk in
 * both directions. write_workbook streams each Sheet's flat cell list into libxlsxwriter,
 * splitting it into rows by row_ends, then reads the finished file back as bytes. read_first_sheet
 * checks the zip signature and writes the upload to a temporary file. It then opens the file with
 * the Zip wrapper, finds the first sheet through the workbook relationships, loads the shared
 * strings and walks the sheet XML into SheetRow values. The Zip wrapper counts decompressed bytes
 * over every part it reads, so one limit covers the workbook, relations, strings and sheet
 * together.
 */
#include "render/xlsx.hpp"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <pugixml.hpp>
#include <sstream>

namespace keldra::xlsx {
namespace {

// A temporary file that is removed whatever happens.
class TempFile {
 public:
  // mkstemp rewrites the XXXXXX in place inside path_'s buffer, so path_ holds the real name
  // afterwards. The descriptor is closed at once because both the writer and the reader reopen the
  // file by its path.
  explicit TempFile(const std::string& dir) {
    path_ = dir + "/keldra-xlsx-XXXXXX";
    int fd = ::mkstemp(path_.data());
    if (fd < 0) throw std::runtime_error("cannot create a temporary file in " + dir);
    ::close(fd);
  }
  // Runs during unwinding too, so the file goes away when a write or read throws; a failing remove
  // is ignored.
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file that cannot be opened yields an empty string rather than an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Column letters of a cell reference ("BC12" -> 54, 0-based), -1 when there are none. A run of
// letters too long for a real sheet stops growing (past any column limit) instead of overflowing.
int column_index(std::string_view ref) {
  // The cap keeps col * 26 far inside int: 26 * 2^24 + 26 is about 436 million, well below
  // INT_MAX.
  constexpr int kBeyondAnySheet = 1 << 24;
  int col = 0;
  std::size_t i = 0;
  // Only uppercase letters count. Tracing "BC12": B gives 2, C gives 2 * 26 + 3 = 55, the loop
  // stops at '1', and 54 is returned. "bc1" returns -1.
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i)
    col = std::min(col * 26 + (ref[i] - 'A' + 1), kBeyondAnySheet);
  return i == 0 ? -1 : col - 1;
}

class Zip {
 public:
  // The limits are held by reference, so the ReadLimits passed in must outlive this object.
  Zip(const std::string& path, const ReadLimits& limits) : limits_(limits) {
    zip_ = unzOpen64(path.c_str());
    if (!zip_) throw ReadError("Il file non è una cartella di lavoro Excel (.xlsx) valida.");
  }
  ~Zip() {
    if (zip_) unzClose(zip_);
  }
  bool has(const std::string& name) { return unzLocateFile(zip_, name.c_str(), 0) == UNZ_OK; }
  // Reads one part, counting its real decompressed size against the limit (declared sizes can lie).
  std::string read(const std::string& name) {
    if (unzLocateFile(zip_, name.c_str(), 0) != UNZ_OK)
      throw ReadError("La cartella di lavoro è incompleta (manca " + name + ").");
    if (unzOpenCurrentFile(zip_) != UNZ_OK) throw ReadError("La cartella di lavoro è danneggiata.");
    std::string out;
    char buf[64 * 1024];
    for (;;) {
      // n is the number of bytes decompressed into buf: 0 at the end of the entry, negative on a
      // zip or inflate error.
      int n = unzReadCurrentFile(zip_, buf, sizeof buf);
      if (n < 0) {
        unzCloseCurrentFile(zip_);
        throw ReadError("La cartella di lavoro è danneggiata.");
      }
      if (n == 0) break;
      // unpacked_ is never reset, so the limit applies to the sum of all parts read through this
      // Zip, not to each one separately.
      unpacked_ += static_cast<std::size_t>(n);
      // Checked before appending, so memory stops growing as soon as the limit is passed.
      if (unpacked_ > limits_.max_unpacked_bytes) {
        unzCloseCurrentFile(zip_);
        throw ReadError("La cartella di lavoro è troppo grande una volta decompressa (oltre " +
                        std::to_string(limits_.max_unpacked_bytes / (1024 * 1024)) + " MB).");
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    // A CRC mismatch is reported by minizip only when the entry is closed after a full read, so a
    // corrupted part is refused here.
    if (unzCloseCurrentFile(zip_) != UNZ_OK) throw ReadError("La cartella di lavoro è danneggiata.");
    return out;
  }

 private:
  unzFile zip_ = nullptr;
  const ReadLimits& limits_;
  std::size_t unpacked_ = 0;
};

pugi::xml_document parse_xml(const std::string& text, const std::string& part) {
  pugi::xml_document doc;
  // Default parsing: no DOCTYPE processing, so no entity expansion of any kind.
  if (!doc.load_buffer(text.data(), text.size()))
    throw ReadError("La cartella di lavoro è danneggiata (" + part + ").");
  return doc;
}

// Takes the first <sheet> in workbook order and looks up its r:id among the workbook
// relationships. A Target with a leading '/' is package-absolute; any other Target is relative to
// xl/. With no matching relationship it falls back to the usual sheet1 path, and zip.read rejects
// that path if it is absent.
std::string first_sheet_path(Zip& zip) {
  auto workbook = parse_xml(zip.read("xl/workbook.xml"), "workbook");
  auto sheet = workbook.child("workbook").child("sheets").child("sheet");
  if (!sheet) throw ReadError("La cartella di lavoro non contiene fogli.");
  // The attribute is looked up by its literal prefixed name "r:id".
  std::string rid = sheet.attribute("r:id").value();
  auto rels = parse_xml(zip.read("xl/_rels/workbook.xml.rels"), "relazioni");
  for (auto rel : rels.child("Relationships").children("Relationship")) {
    if (rid != rel.attribute("Id").value()) continue;
    std::string target = rel.attribute("Target").value();
    if (!target.empty() && target[0] == '/') return target.substr(1);
    return "xl/" + target;
  }
  return "xl/worksheets/sheet1.xml";
}

std::string text_of(pugi::xml_node si) {
  // Plain strings have one <t>; rich text has runs <r><t>…</t></r>.
  if (auto t = si.child("t")) return t.text().get();
  // An element with neither <t> nor runs gives an empty string.
  std::string out;
  for (auto r : si.children("r")) out += r.child("t").text().get();
  return out;
}

}  // namespace

// Forbidden characters and control bytes are dropped, not replaced, so "a/b" becomes "ab".
std::string safe_sheet_name(std::string_view name, int index) {
  std::string out;
  for (char c : name) {
    if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20)
      continue;
    out += c;
  }
  // Cut at 31 characters without splitting a UTF-8 sequence.
  if (out.size() > 31) {
    // The limit counts bytes. Starting at byte 31, the cut steps back over UTF-8 continuation
    // bytes (10xxxxxx), so the kept prefix ends before a sequence start; a name with multi-byte
    // letters can end up under 31 bytes.
    std::size_t cut = 31;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  while (!out.empty() && out.front() == '\'') out.erase(0, 1);
  // Uses the 1-based index: index 0 gives "Foglio1".
  if (out.empty()) out = "Foglio" + std::to_string(index + 1);
  return out;
}

std::string write_workbook(const std::vector<Sheet>& sheets, const std::string& tmp_dir) {
  TempFile file(tmp_dir);
  lxw_workbook_options options{};
  // tmp_dir is the caller's string, so the pointer stays valid until workbook_close below.
  options.tmpdir = const_cast<char*>(tmp_dir.c_str());
  // In this mode rows have to arrive in ascending order. The loops below write the header row 0
  // first, then rows 1, 2 and so on in sequence.
  options.constant_memory = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(file.path().c_str(), &options);
  if (!wb) throw std::runtime_error("cannot create workbook");
  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);
  std::map<std::string, int> used;
  int index = 0;
  for (const auto& s : sheets) {
    std::string name = safe_sheet_name(s.name, index);
    // Sheet names must be unique, letter case ignored.
    std::string key = name;
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // n is how many earlier sheets had this name, case ignored. Two sheets called "Dati" become
    // "Dati" and "Dati (2)". The cut to 27 bytes leaves room for the suffix of a name that was
    // already at 31.
    if (int n = used[key]++; n > 0)
      name = safe_sheet_name(name.substr(0, 27) + " (" + std::to_string(n + 1) + ")", index);
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
    if (!ws) {
      // Closing releases the library's workbook before throwing; TempFile's destructor then
      // removes the partial file.
      workbook_close(wb);
      throw std::runtime_error("cannot add sheet " + name);
    }
    for (std::size_t c = 0; c < s.headers.size(); ++c)
      worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), s.headers[c].c_str(), bold);
    std::size_t begin = 0;
    // Cells [a, b, c] with row_ends [2, 3] put a and b in columns 0 and 1 of row 1, and c in
    // column 0 of row 2. Data starts at row 1 because row 0 holds the headers, even when there are
    // none.
    for (std::size_t r = 0; r < s.row_ends.size(); ++r) {
      auto row = static_cast<lxw_row_t>(r + 1);
      const std::size_t end = s.row_ends[r];
      for (std::size_t i = begin; i < end; ++i) {
        const auto& v = s.cells[i];
        auto col = static_cast<lxw_col_t>(i - begin);
        // Nulls, and any JSON object or array, are written as nothing, which leaves the cell
        // blank.
        if (v.is_string())
          worksheet_write_string(ws, row, col, v.as_string().c_str(), nullptr);
        else if (v.is_bool())
          worksheet_write_boolean(ws, row, col, v.as_bool(), nullptr);
        else if (v.is_number())
          worksheet_write_number(ws, row, col, v.to_number<double>(), nullptr);
      }
      begin = end;
    }
    ++index;
  }
  // The file holds the complete workbook only after workbook_close has written it, which is why it
  // is read back only here.
  if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("cannot write workbook");
  return read_file(file.path());
}

std::vector<SheetRow> read_first_sheet(std::string_view bytes, const std::string& tmp_dir, const ReadLimits& limits) {
  // The four bytes are the zip local file header signature; anything else is refused before
  // anything is written to disk.
  if (bytes.size() < 4 || bytes.substr(0, 4) != std::string_view("PK\x03\x04", 4))
    throw ReadError("Il file non è una cartella di lavoro Excel (.xlsx) valida.");
  TempFile file(tmp_dir);
  {
    std::ofstream out(file.path(), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  Zip zip(file.path(), limits);
  std::string sheet_path = first_sheet_path(zip);

  std::vector<std::string> shared;
  if (zip.has("xl/sharedStrings.xml")) {
    auto doc = parse_xml(zip.read("xl/sharedStrings.xml"), "testi");
    for (auto si : doc.child("sst").children("si")) shared.push_back(text_of(si));
  }
  auto sheet = parse_xml(zip.read(sheet_path), "foglio");
  std::vector<SheetRow> rows;
  int next_number = 1;
  for (auto row : sheet.child("worksheet").child("sheetData").children("row")) {
    int number = row.attribute("r").as_int(next_number);
    // A row without an r attribute takes the number after the previous one: r="3" followed by a
    // bare row gives 4. The guard keeps INT_MAX from overflowing.
    next_number = number < std::numeric_limits<int>::max() ? number + 1 : number;
    SheetRow out{number, {}};
    int next_col = 0;
    for (auto c : row.children("c")) {
      int col = column_index(c.attribute("r").value());
      // Columns work the same way: cells A1, one without a reference, then D1 land in columns 0, 1
      // and 3.
      if (col < 0) col = next_col;
      next_col = col + 1;
      // Checked before the resize below, so a reference far to the right cannot make the cell
      // vector huge.
      if (static_cast<std::size_t>(col) >= limits.max_columns)
        throw ReadError("Il foglio ha troppe colonne (oltre " + std::to_string(limits.max_columns) + ").");
      std::string type = c.attribute("t").value();
      std::string value;
      if (type == "s") {
        // A missing <v> defaults to shared.size(), which is out of range; out-of-range indices
        // read as "".
        auto i = static_cast<std::size_t>(c.child("v").text().as_ullong(shared.size()));
        value = i < shared.size() ? shared[i] : "";
      } else if (type == "inlineStr") {
        value = text_of(c.child("is"));
      } else if (type == "b") {
        value = std::string(c.child("v").text().get()) == "1" ? "true" : "false";
      } else {
        // Numbers, dates and cached formula results keep the text stored in <v>; a cell without
        // <v> gives "".
        value = c.child("v").text().get();
      }
      // Skipped columns are filled with ""; a later cell with the same column overwrites the
      // earlier one.
      if (out.cells.size() <= static_cast<std::size_t>(col)) out.cells.resize(col + 1);
      out.cells[col] = std::move(value);
    }
    // A row with no cells, or with only spaces and tabs, is skipped and does not count toward
    // max_rows; row numbers still advance past it.
    bool empty = true;
    for (const auto& v : out.cells)
      if (v.find_first_not_of(" \t") != std::string::npos) empty = false;
    if (empty) continue;
    // Checked before the push, so exactly max_rows non-empty rows are accepted.
    if (rows.size() >= limits.max_rows)
      throw ReadError("Il foglio ha troppe righe (oltre " + std::to_string(limits.max_rows) + ").");
    rows.push_back(std::move(out));
  }
  return rows;
}

}  // namespace keldra::xlsx
