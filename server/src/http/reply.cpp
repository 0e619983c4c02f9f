/*
 * Builds the Response values that handlers return: JSON bodies, an empty 204, file downloads with
 * a Content-Disposition header, and error bodies. error_reply builds its body of error, message
 * and optional details and sends it through json_reply. file_reply first reduces the given name
 * with safe_file_name, then writes it twice: an ASCII form and a percent-encoded UTF-8 form.
 */
#include "http/reply.hpp"

#include <boost/json/serialize.hpp>

#include <cctype>

namespace keldra {

http::Response json_reply(boost::json::value body, int status) {
  http::Response r;
  r.status = status;
  r.body = boost::json::serialize(body);
  return r;
}

http::Response no_content() {
  http::Response r;
  r.status = 204;
  // A 204 has no body, so the default JSON content type is dropped.
  r.content_type.clear();
  return r;
}

std::string safe_file_name(std::string_view name, std::string_view fallback) {
  // The last path element only, without control characters, quotes or separators.
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string out;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '"' || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '<' ||
        c == '>' || c == '|')
      continue;
    out += c;
  }
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(0, 1);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() > 150) out.resize(150);
  return out.empty() ? std::string(fallback) : out;
}

http::Response file_reply(std::string bytes, std::string content_type, std::string_view file_name) {
  http::Response r;
  r.content_type = std::move(content_type);
  r.body = std::move(bytes);
  std::string name = safe_file_name(file_name, "file");
  std::string ascii, encoded;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : name) {
    // One stand-in per character, not per byte: UTF-8 continuation bytes add nothing.
    if (c >= 0x80 && (c & 0xC0) != 0x80) ascii += '_';
    if (c < 0x80) ascii += static_cast<char>(c);
    // Letters, digits and "-._~" pass unchanged; every other byte becomes %XX with upper-case hex.
    if (std::isalnum(c) || std::string_view("-._~").find(static_cast<char>(c)) != std::string_view::npos) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  r.headers.emplace_back("Content-Disposition",
                         "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded);
  return r;
}

http::Response error_reply(int status, std::string_view code, std::string_view message,
                           const boost::json::object& details) {
  boost::json::object body;
  body["error"] = code;
  body["message"] = message;
  // An empty details object is left out of the body entirely.
  if (!details.empty()) body["details"] = details;
  return json_reply(std::move(body), status);
}

}  // namespace keldra
