/*
 * Small readers over a parsed JSON object. trimmed strips surrounding blanks; text_of accepts only
 * JSON strings. checked_text applies a TextRule and throws ApiError::validation naming the member;
 * version_of requires an int64 "version".
 */
#include "request/body.hpp"

#include <boost/json.hpp>

#include "core/api_error.hpp"

namespace keldra::body {

namespace json = boost::json;

std::string trimmed(std::string_view text) {
  auto b = text.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  // e is found whenever b was, so e >= b: "  ab " gives b = 2, e = 3 and a length of 2.
  auto e = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(b, e - b + 1));
}

std::string text_of(const json::object& values, std::string_view name) {
  const json::value* v = values.if_contains(name);
  return v ? text_of(*v) : std::string();
}

std::string text_of(const json::value& value) {
  return value.is_string() ? std::string(value.as_string()) : std::string();
}

std::string checked_text(const json::object& body, std::string_view name, const TextRule& rule) {
  // The message uses the rule's label when there is one and the member name otherwise, but the
  // error is always keyed by the member name.
  const std::string label = "Il campo \"" + std::string(rule.label.empty() ? name : rule.label) + "\"";
  const json::value* v = body.if_contains(name);
  std::string out;
  if (v && !v->is_null()) {
    if (!v->is_string()) throw ApiError::validation(name, label + " deve essere un testo.");
    out = rule.trim ? trimmed(v->as_string()) : std::string(v->as_string());
  }
  if (rule.required && out.empty()) throw ApiError::validation(name, label + " è obbligatorio.");
  // The comparison uses the byte length of the UTF-8 text, so an accented letter counts as two.
  if (out.size() > rule.max)
    throw ApiError::validation(name, label + " supera i " + std::to_string(rule.max) + " caratteri.");
  return out;
}

std::int64_t version_of(const json::object& body) {
  const json::value* v = body.if_contains("version");
  // A double such as 3.0, a string "3" and an unsigned value too large for int64 all fail is_int64
  // and are refused.
  if (!v || !v->is_int64())
    throw ApiError::validation("version", "Manca la versione del record (\"version\"): ricaricare e riprovare.");
  return v->as_int64();
}

}  // namespace keldra::body
