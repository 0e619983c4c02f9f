#pragma once
// Reading texts from a client's JSON body, with the same Italian messages on every route. Values a
// collection has already coerced are read with `text_of`; members a route checks itself with
// `checked_text`, which refuses what is not a text and what does not fit its column.
#include <boost/json/fwd.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace keldra::body {

// The text without the blanks, tabs and line ends around it.
std::string trimmed(std::string_view text);

// The member's text as sent, or "" when it is absent, null or not a text.
std::string text_of(const boost::json::object& values, std::string_view name);
// The same for a value: "" for anything but a text.
std::string text_of(const boost::json::value& value);

struct TextRule {
  std::string_view label;  // how the form names the field; the member's name when empty
  std::size_t max = 255;   // characters the column holds
  bool required = false;
  bool trim = true;
};

// Absent or null reads as "" (refused when required); a non-text is refused; the text is trimmed
// unless the rule says otherwise, then held to `max`. Errors name the member.
std::string checked_text(const boost::json::object& body, std::string_view name, const TextRule& rule);

// The record version a form was loaded with ("version"): 400 when it is missing or not a whole
// number, so that a write never runs without the check against a stale form.
std::int64_t version_of(const boost::json::object& body);

}  // namespace keldra::body
