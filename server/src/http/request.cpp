/*
 * Helpers for a Request that the transport has filled: header lookup, access to the body wherever
 * it was stored, percent decoding, and splitting a query string into ordered, decoded name and
 * value pairs.
 */
#include "http/request.hpp"

#include "http/body_file.hpp"

namespace keldra::http {

// Linear search with an exact, case-sensitive compare that returns the first match; names are
// stored in lower case, so callers must pass lower case, and nullptr means absent.
const std::string* Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return &v;
  return nullptr;
}

std::string Request::header_or(std::string_view name, std::string fallback) const {
  const std::string* v = header(name);
  return v ? *v : std::move(fallback);
}

// A file body, when present, wins over the in-memory string.
std::string_view Request::payload() const { return body_file ? body_file->view() : std::string_view(body); }

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // An escape needs two hex digits after '%'; "%zz" or a trailing "%4" is copied literally.
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex(text[i + 1]);
      int lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    // The path is decoded with plus_is_space false, so '+' stays literal there.
    out += (plus_is_space && c == '+') ? ' ' : c;
  }
  return out;
}

Pairs parse_query(std::string_view query) {
  Pairs out;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty parts from "&&" are skipped, and a name without '=' gets an empty value: "a=1&&b"
    // gives (a,"1") and (b,"").
    if (part.empty()) continue;
    auto eq = part.find('=');
    std::string name = percent_decode(part.substr(0, eq), true);
    std::string value = eq == std::string_view::npos ? std::string{} : percent_decode(part.substr(eq + 1), true);
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

}  // namespace keldra::http
