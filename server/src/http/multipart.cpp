/*
 * Splits a multipart/form-data body into parts, each holding a name, filename, content type and
 * data. The data is a view into the body, so the body must outlive the parts. Any structural fault
 * throws a bad-request ApiError.
 */
#include "http/multipart.hpp"

#include <algorithm>
#include <cctype>

#include "core/api_error.hpp"
#include "http/request.hpp"

namespace keldra::http {
namespace {

// Parts accepted in one form; a form of ours has two or three.
constexpr std::size_t kMaxParts = 50;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Value of `key` in a header such as `form-data; name="file"; filename="a.xlsx"`.
std::string parameter(std::string_view header, std::string_view key) {
  // The search runs on a lowercased copy whose offsets match the original, and the value is read
  // from the original. For example, "name=" found inside "filename=" follows an 'e', so it is
  // skipped.
  std::string low = lower(header);
  std::string needle = std::string(key) + "=";
  for (std::size_t pos = low.find(needle); pos != std::string::npos; pos = low.find(needle, pos + 1)) {
    if (pos > 0 && low[pos - 1] != ' ' && low[pos - 1] != ';') continue;
    std::size_t start = pos + needle.size();
    if (start < header.size() && header[start] == '"') {
      std::string out;
      for (std::size_t i = start + 1; i < header.size() && header[i] != '"'; ++i) {
        // A backslash keeps the next character, so an escaped quote does not end the value.
        if (header[i] == '\\' && i + 1 < header.size()) ++i;
        out += header[i];
      }
      return out;
    }
    // An unquoted value runs to the next semicolon, with trailing spaces trimmed.
    std::size_t end = header.find(';', start);
    std::string_view v = header.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return std::string(v);
  }
  return {};
}

[[noreturn]] void malformed() {
  throw ApiError::bad_request("Modulo di caricamento non valido (multipart/form-data atteso).");
}

}  // namespace

std::vector<FormPart> parse_multipart(std::string_view content_type, std::string_view body) {
  if (lower(content_type).rfind("multipart/form-data", 0) != 0) malformed();
  std::string boundary = parameter(content_type, "boundary");
  if (boundary.empty() || boundary.size() > 200) malformed();
  const std::string delimiter = "--" + boundary;
  std::vector<FormPart> parts;
  std::size_t pos = body.find(delimiter);
  if (pos == std::string_view::npos) malformed();
  pos += delimiter.size();
  for (;;) {
    // Each delimiter is followed by "--" (end of form) or by CRLF and the part's headers. substr
    // clamps at the end of the body, so a truncated body fails both tests.
    if (body.substr(pos, 2) == "--") return parts;  // closing delimiter
    if (body.substr(pos, 2) != "\r\n") malformed();
    pos += 2;
    std::size_t head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string_view::npos) malformed();
    FormPart part;
    std::string_view head = body.substr(pos, head_end - pos);
    while (!head.empty()) {
      std::size_t eol = head.find("\r\n");
      std::string_view line = head.substr(0, eol);
      head = eol == std::string_view::npos ? std::string_view{} : head.substr(eol + 2);
      std::size_t colon = line.find(':');
      // Header lines without a colon are ignored.
      if (colon == std::string_view::npos) continue;
      std::string name = lower(line.substr(0, colon));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      if (name == "content-disposition") {
        part.name = parameter(value, "name");
        part.filename = parameter(value, "filename");
      } else if (name == "content-type") {
        part.content_type = std::string(value);
      }
    }
    std::size_t data_start = head_end + 4;
    // The CRLF before the next delimiter belongs to the delimiter, not to the data.
    std::size_t next = body.find("\r\n" + delimiter, data_start);
    if (next == std::string_view::npos) malformed();
    part.data = body.substr(data_start, next - data_start);
    parts.push_back(std::move(part));
    // The check comes after the push, so the 51st part throws.
    if (parts.size() > kMaxParts) malformed();
    // Moves past the CRLF and the delimiter, landing on "--" or CRLF for the next round.
    pos = next + 2 + delimiter.size();
  }
}

std::vector<FormPart> parse_multipart(const Request& request) {
  return parse_multipart(request.header_or("content-type"), request.payload());
}

}  // namespace keldra::http
