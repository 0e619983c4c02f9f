/*
 * Reads the JSON body of an export request from parser events rather than from a built tree. A
 * Reader handler for boost::json::basic_parser keeps a stack of frames, one per open array or
 * object. It stores only file_name and, for each sheet, its name, headers and row cells; anything
 * else is walked in kSkip frames and dropped. A wrong shape inside the sheets is kept as a fault
 * and reported after the checks of the whole body. A non-object body or too many cells sets stop
 * and halts the parser at once. read_export_request runs the parser once and turns these flags
 * into errors in a fixed order.
 */
#include "modules/files/export_request.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <optional>

#include "core/api_error.hpp"

namespace keldra::files {
namespace {

namespace json = boost::json;

// Where the parser stands: each open array or object is one frame.
enum class Frame { kTop, kSheets, kSheet, kHeaders, kRows, kRow, kSkip };

class Reader {
 public:
  // The parser's own size caps are set to the largest size_t, leaving the handler's max_sheets and
  // max_cells as the limits.
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

  explicit Reader(const ExportLimits& limits) : limits_(limits) {}

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_array_begin(json::error_code& ec) { return open(true, ec); }
  bool on_array_end(std::size_t, json::error_code&) { return close(); }
  bool on_object_begin(json::error_code& ec) { return open(false, ec); }
  bool on_object_end(std::size_t, json::error_code&) { return close(); }
  // A long string arrives in parts; they accumulate in text_ until on_string hands over the last
  // piece.
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code& ec) {
    text_.append(s.data(), s.size());
    // The assembled string becomes one scalar, and text_ is emptied for the next one.
    bool ok = scalar(json::value(json::string_view(text_)), ec);
    text_.clear();
    return ok;
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    key_.append(s.data(), s.size());
    return true;
  }
  // The key stays in key_ until child or scalar consumes it for the value that follows.
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    key_.append(s.data(), s.size());
    return true;
  }
  // Numbers are delivered whole through on_int64, on_uint64 or on_double, so their parts are
  // ignored.
  bool on_number_part(json::string_view, json::error_code&) { return true; }
  bool on_int64(std::int64_t i, json::string_view, json::error_code& ec) { return scalar(json::value(i), ec); }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code& ec) { return scalar(json::value(u), ec); }
  bool on_double(double d, json::string_view, json::error_code& ec) { return scalar(json::value(d), ec); }
  bool on_bool(bool b, json::error_code& ec) { return scalar(json::value(b), ec); }
  bool on_null(json::error_code& ec) { return scalar(json::value(nullptr), ec); }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  ExportRequest out;
  bool has_file_name = false;
  bool has_sheets = false;
  // Counts every element of "sheets", including those that are refused and those past max_sheets.
  std::size_t sheet_count = 0;
  // The first fault in the sheets, reported after the checks of the whole body; a refusal that
  // cannot wait (too many cells) stops the parser at once.
  std::optional<ApiError> fault;
  std::optional<ApiError> stop;

 private:
  // The first fault is kept; what follows is walked but no longer stored.
  void refuse(std::string_view field, std::string message) {
    // Clearing the sheets makes storing() false from here on, so a faulty request never returns
    // partial content.
    if (!fault) fault = ApiError::validation(field, std::move(message));
    out.sheets.clear();
    out.sheets.shrink_to_fit();
  }
  bool storing() const { return !fault; }

  // The frame a value opening here belongs to; consumes the pending key.
  Frame child(bool array, bool is_container) {
    if (stack_.empty()) return Frame::kTop;
    // The key is moved out and cleared, so the next value does not inherit it.
    std::string key = std::move(key_);
    key_.clear();
    switch (stack_.back()) {
      case Frame::kTop:
        if (key == "sheets" && array) {
          has_sheets = true;
          return Frame::kSheets;
        }
        return Frame::kSkip;
      case Frame::kSheets:
        ++sheet_count;
        // scalar calls this with is_container false, so a number in "sheets" is refused just like
        // an array.
        if (array || !is_container) {
          refuse("sheets", "Ogni foglio deve essere un oggetto.");
          return Frame::kSkip;
        }
        // Sheets past the limit are counted but skipped; read_export_request then refuses the
        // count.
        if (sheet_count > limits_.max_sheets) return Frame::kSkip;
        if (storing()) out.sheets.emplace_back();
        return Frame::kSheet;
      case Frame::kSheet:
        // "headers" or "rows" of another type, such as "rows": {}, are skipped silently and leave
        // the sheet without them.
        if (key == "headers" && array) return Frame::kHeaders;
        if (key == "rows" && array) return Frame::kRows;
        return Frame::kSkip;
      case Frame::kHeaders:
        refuse("headers", "Le intestazioni devono essere testi.");
        return Frame::kSkip;
      case Frame::kRows:
        if (!array || !is_container) {
          refuse("rows", "Ogni riga deve essere un elenco di celle.");
          return Frame::kSkip;
        }
        return Frame::kRow;
      case Frame::kRow:
        refuse("rows", "Le celle possono essere testo, numero, vero/falso o vuote.");
        return Frame::kSkip;
      case Frame::kSkip:
        return Frame::kSkip;
    }
    return Frame::kSkip;
  }

  bool open(bool array, json::error_code& ec) {
    if (stack_.empty() && array)
      return halt(ApiError(400, "bad_json", "Il corpo della richiesta deve essere un oggetto JSON."), ec);
    stack_.push_back(child(array, true));
    return true;
  }

  bool close() {
    // Closing a row counts it in out.rows even after a fault, and ends the row in the stored sheet
    // only while storing.
    if (stack_.back() == Frame::kRow) {
      ++out.rows;
      if (storing()) out.sheets.back().end_row();
    }
    stack_.pop_back();
    return true;
  }

  bool scalar(json::value v, json::error_code& ec) {
    if (stack_.empty())
      return halt(ApiError(400, "bad_json", "Il corpo della richiesta deve essere un oggetto JSON."), ec);
    const Frame parent = stack_.back();
    const std::string key = key_;
    // cells_ counts stored cells across all sheets; the cell after max_cells halts the parser with
    // a 413.
    if (parent == Frame::kRow) {
      key_.clear();
      if (!storing()) return true;
      if (++cells_ > limits_.max_cells)
        return halt(
            ApiError(413, "payload_too_large",
                     "Troppe celle da esportare in un file: al massimo " + std::to_string(limits_.max_cells) + "."),
            ec);
      out.sheets.back().cells.push_back(std::move(v));
      return true;
    }
    if (parent == Frame::kHeaders) {
      key_.clear();
      if (!v.is_string())
        refuse("headers", "Le intestazioni devono essere testi.");
      else if (storing())
        out.sheets.back().headers.emplace_back(v.as_string());
      return true;
    }
    // Applies the kSheets and kRows refusals to a scalar and clears key_; the frame returned is
    // not needed.
    child(false, false);  // the refusals of a scalar where a container belongs
    // A file_name that is not a string is ignored, so has_file_name stays false and the body is
    // refused for a missing name.
    if (parent == Frame::kTop && key == "file_name" && v.is_string()) {
      out.file_name = std::string(v.as_string());
      has_file_name = true;
    } else if (parent == Frame::kSheet && key == "name" && v.is_string() && storing()) {
      out.sheets.back().name = std::string(v.as_string());
    }
    return true;
  }

  // Setting ec makes write_some return; the caller then throws the stored error instead of the
  // parser's.
  bool halt(ApiError e, json::error_code& ec) {
    stop = std::move(e);
    ec = json::error::exception;
    return false;
  }

  const ExportLimits& limits_;
  std::vector<Frame> stack_;
  std::string key_, text_;
  std::size_t cells_ = 0;
};

}  // namespace

// A body of only whitespace is not parsed and fails on the missing file_name. stop is checked
// before ec because halt sets both.
ExportRequest read_export_request(std::string_view body, const ExportLimits& limits) {
  json::basic_parser<Reader> parser(json::parse_options{}, limits);
  Reader& reader = parser.handler();
  if (body.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    json::error_code ec;
    // more=false marks this as the whole input, so a truncated document sets ec.
    parser.write_some(false, body.data(), body.size(), ec);
    if (reader.stop) throw *reader.stop;
    if (ec) throw ApiError(400, "bad_json", "Il corpo della richiesta non è un JSON valido.");
  }
  // Errors are checked in order: missing name, missing or empty sheets, too many sheets, then the
  // first fault inside the sheets.
  if (!reader.has_file_name) throw ApiError::validation("file_name", "Manca il nome del file (\"file_name\").");
  if (!reader.has_sheets || reader.sheet_count == 0)
    throw ApiError::validation("sheets", "Manca almeno un foglio (\"sheets\").");
  if (reader.sheet_count > limits.max_sheets)
    throw ApiError::validation("sheets", "Troppi fogli: al massimo " + std::to_string(limits.max_sheets) + ".");
  if (reader.fault) throw *reader.fault;
  return std::move(reader.out);
}

}  // namespace keldra::files
