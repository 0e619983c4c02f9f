/*
 * Converts field values between the forms they take in request bodies, filter query strings,
 * spreadsheet cells and the database. to_stored checks a JSON body value against the field's type
 * and normalizes it (trimmed text, whole numbers in range, decimals as Decimal text, rounded
 * reals, UTC ISO instants, checked dates), throwing a validation error named after the field.
 * to_param turns such a stored value into a database parameter. query_param does the same for
 * filter text. cell_value loosely reads sheet cells into JSON values that to_stored then judges,
 * and same_value compares two stored values the way the field's type does.
 */
#include "resource/values.hpp"

#include <boost/json/serialize.hpp>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "request/body.hpp"

namespace keldra::resource {
namespace {

namespace json = boost::json;

bool valid_date(const std::string& s) {
  // Only the exact YYYY-MM-DD shape passes, with digits in every other position, before any number
  // is read.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  // stoi cannot throw here: every character read was checked to be a digit.
  int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  // Gregorian leap rule: 2024-02-29 and 2000-02-29 pass, while 1900-02-29 is refused (divisible by
  // 100 but not by 400).
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// A double that is a whole number within int64's range (converting one outside it is undefined).
std::optional<std::int64_t> whole_double(double d) {
  // 2^63 is exact as a double; every double below it and at least -2^63 converts.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::trunc(d)) return std::nullopt;
  // Reached only for a whole value inside the range, so the cast is defined: 3.0 gives 3, and 3.5
  // gives nullopt above.
  return static_cast<std::int64_t>(d);
}

std::optional<std::int64_t> whole_number(const std::string& text) {
  try {
    std::size_t used = 0;
    std::int64_t v = std::stoll(text, &used);
    // The whole text must be consumed: "12" gives 12 and "12a" gives nullopt. An out-of-range
    // value makes stoll throw, which also gives nullopt.
    if (used == text.size()) return v;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::string trimmed(std::string_view s) { return body::trimmed(s); }

// Messages name the field by its label when it has one, and by its name otherwise.
std::string quoted(const Field& f) { return "\"" + (f.label.empty() ? f.name : f.label) + "\""; }

// Rewrites exponent notation as plain decimal digits for Decimal::parse; text with no 'e' or 'E'
// is returned untouched.
std::string plain_number(std::string text) {
  auto e = text.find_first_of("eE");
  if (e == std::string::npos) return text;
  // Only a number's text is rewritten (a sheet cell can hold any text): anything else, or an
  // exponent far out of range, is returned as it is for the parser to refuse.
  const char* first = text.data() + e + 1;
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  int exponent = 0;
  auto [end, ec] = std::from_chars(first, last, exponent);
  // The exponent must be the entire rest of the text and lie within ±30.
  if (ec != std::errc() || end != last || exponent > 30 || exponent < -30) return text;
  std::string mantissa = text.substr(0, e);
  bool negative = !mantissa.empty() && mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  // The mantissa must be digits with at least one digit and at most one point.
  if (mantissa.find_first_not_of("0123456789.") != std::string::npos ||
      mantissa.find_first_of("0123456789") == std::string::npos || mantissa.find('.') != mantissa.rfind('.'))
    return text;
  auto dot = mantissa.find('.');
  std::string digits = mantissa;
  int int_len = static_cast<int>(mantissa.size());
  if (dot != std::string::npos) {
    digits.erase(dot, 1);
    int_len = static_cast<int>(dot);
  }
  // Example: "1.25e2" gives digits "125" with 1 integer digit, so point 3 yields "125". "5E-3"
  // gives point -2, so the digits are padded to "005" and the result is "0.005".
  int point = int_len + exponent;
  if (point <= 0) digits = std::string(-point, '0') + digits, point = 0;
  // With the point past the last digit, zeros are appended: "1.5e3" gives "15" padded to "1500".
  if (point > static_cast<int>(digits.size())) digits += std::string(point - digits.size(), '0');
  std::string out = digits.substr(0, point);
  if (out.empty()) out = "0";
  // Trailing zeros of the fraction are dropped, so "1.500e1" gives "15".
  std::string frac = digits.substr(point);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) out += "." + frac;
  return (negative ? "-" : "") + out;
}

json::value to_stored(const Field& f, const json::value& v) {
  // A null input gives null for every type, so it never meets a type check here.
  if (v.is_null()) return nullptr;
  switch (f.type) {
    case FieldType::kText: {
      if (!v.is_string()) throw ApiError::validation(f.name, "Il campo " + quoted(f) + " deve essere un testo.");
      std::string s = trimmed(v.as_string());
      // Length is measured after trimming; text that is empty after trimming is stored as null.
      if (s.size() > f.max_length)
        throw ApiError::validation(
            f.name, "Il campo " + quoted(f) + " supera i " + std::to_string(f.max_length) + " caratteri.");
      if (s.empty()) return nullptr;
      return json::value(s);
    }
    case FieldType::kInteger: {
      std::optional<std::int64_t> n;
      // Accepts an int64, a uint64 no larger than INT64_MAX, or a double with a whole value: 5.0
      // passes and 5.5 is refused.
      if (v.is_int64()) n = v.as_int64();
      if (v.is_uint64() && v.as_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        n = static_cast<std::int64_t>(v.as_uint64());
      if (v.is_double()) n = whole_double(v.as_double());
      if (!n) throw ApiError::validation(f.name, "Il campo " + quoted(f) + " deve essere un numero intero.");
      // Ids are BIGINT columns; every other whole number (a sequence, a size) an INTEGER one.
      bool id = f.name == "id" || f.name.ends_with("_id");
      if (!id && (*n > INT32_MAX || *n < INT32_MIN))
        throw ApiError::validation(f.name, "Il campo " + quoted(f) + " è fuori dai limiti (al massimo 2147483647).");
      return json::value(*n);
    }
    case FieldType::kDecimal: {
      std::optional<Decimal> d;
      // A string is parsed as it is; a JSON number is serialized first.
      if (v.is_string()) {
        d = Decimal::parse(v.as_string());
      } else if (v.is_number()) {
        // The shortest text of the number, so that 0.1 stays 0.1 and 0.12345 is refused.
        d = Decimal::parse(plain_number(json::serialize(v)));
      }
      if (!d)
        throw ApiError::validation(
            f.name, "Il campo " + quoted(f) + " deve essere un numero con al massimo 4 decimali (punto o virgola).");
      return json::value(d->to_string());
    }
    case FieldType::kReal: {
      if (!v.is_number()) throw ApiError::validation(f.name, "Il campo " + quoted(f) + " deve essere un numero.");
      double d = v.to_number<double>();
      if (!std::isfinite(d)) throw ApiError::validation(f.name, "Il campo " + quoted(f) + " deve essere un numero.");
      // Rounds to `real_digits` decimals: 3.14159 with 2 becomes round(314.159) / 100 = 3.14.
      double scale = std::pow(10.0, f.real_digits);
      return json::value(std::round(d * scale) / scale);
    }
    case FieldType::kBoolean:
      if (!v.is_bool()) throw ApiError::validation(f.name, "Il campo " + quoted(f) + " deve essere vero o falso.");
      return v;
    case FieldType::kJson:
      return v;  // written by the server itself, never taken from a body
    case FieldType::kDateTime: {
      if (!v.is_string()) throw ApiError::validation(f.name, "Il campo " + quoted(f) + " deve essere una data e ora.");
      std::string s = trimmed(v.as_string());
      if (s.empty()) return nullptr;
      auto instant = parse_utc_iso(s);
      if (!instant)
        throw ApiError::validation(f.name, "Il campo " + quoted(f) + " deve essere una data e ora ISO (2026-12-13T08:00:00Z).");
      // Re-rendering the parsed instant stores every accepted form in one canonical UTC text.
      return json::value(utc_iso(*instant));
    }
    case FieldType::kDate: {
      if (!v.is_string()) throw ApiError::validation(f.name, "Il campo " + quoted(f) + " deve essere una data.");
      std::string s = trimmed(v.as_string());
      if (s.empty()) return nullptr;
      if (!valid_date(s))
        throw ApiError::validation(f.name, "Il campo " + quoted(f) + " deve essere una data AAAA-MM-GG valida.");
      return json::value(s);
    }
  }
  return nullptr;
}

db::Param to_param(const Field& f, const json::value& v) {
  // Null becomes "" for a non-nullable text field and database NULL otherwise. Other values are
  // expected in the form to_stored returns.
  if (v.is_null()) return f.type == FieldType::kText && !f.nullable ? db::Param(std::string()) : db::Param(db::Null{});
  switch (f.type) {
    case FieldType::kInteger:
      return v.as_int64();
    case FieldType::kBoolean:
      return v.as_bool();
    case FieldType::kReal:
      return v.to_number<double>();
    case FieldType::kJson:
      return json::serialize(v);
    default:
      // Text, date, date-time and decimal values are all bound as strings.
      return std::string(v.as_string());
  }
}

db::Param query_param(const Field& f, const std::string& text) {
  switch (f.type) {
    case FieldType::kInteger:
      if (auto v = whole_number(text)) return *v;
      throw ApiError::validation(f.name, "Filtro " + quoted(f) + " non valido: serve un numero intero.");
    case FieldType::kBoolean:
      // Only "true" and "1" are true; any other text filters as false instead of being refused.
      return text == "true" || text == "1";
    case FieldType::kReal:
      try {
        std::size_t used = 0;
        double d = std::stod(text, &used);
        if (used == text.size() && std::isfinite(d)) return d;
      } catch (const std::exception&) {
      }
      throw ApiError::validation(f.name, "Filtro " + quoted(f) + " non valido: serve un numero.");
    case FieldType::kDate:
      if (!valid_date(text))
        throw ApiError::validation(f.name, "Filtro " + quoted(f) + " non valido: serve una data AAAA-MM-GG.");
      return text;
    case FieldType::kDateTime:
      if (auto instant = parse_utc_iso(text)) return utc_iso(*instant);
      throw ApiError::validation(
          f.name, "Filtro " + quoted(f) + " non valido: serve una data e ora ISO (2026-12-13T08:00:00Z).");
    case FieldType::kDecimal:
      if (auto d = Decimal::parse(text)) return d->to_string();
      throw ApiError::validation(f.name, "Filtro " + quoted(f) + " non valido: serve un numero.");
    default:
      // Text filters are bound as strings.
      return to_param(f, json::value(text));
  }
}

json::value cell_value(const Field& f, const std::string& text) {
  // Cells are trimmed, and an empty cell is null for every type.
  std::string t = trimmed(text);
  if (t.empty()) return nullptr;
  switch (f.type) {
    case FieldType::kInteger:
      try {
        std::size_t used = 0;
        // Whole numbers are read through stod, so "12.0" and "1e3" are accepted while "12.5" stays
        // text.
        double d = std::stod(t, &used);
        if (used == t.size())
          if (auto n = whole_double(d)) return *n;
      } catch (const std::exception&) {
      }
      // Unreadable cells are returned as text for to_stored to refuse.
      return json::value(t);  // refused by the field's own check, with its message
    case FieldType::kReal:
      try {
        std::size_t used = 0;
        double d = std::stod(t, &used);
        if (used == t.size()) return d;
      } catch (const std::exception&) {
      }
      return json::value(t);
    case FieldType::kDecimal:
      return json::value(plain_number(t));
    case FieldType::kBoolean: {
      std::string low;
      for (char ch : t) low += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // Words are matched after lowering: "VERO" and "X" read true, "No" reads false, and any
      // other word stays text.
      if (low == "true" || low == "1" || low == "sì" || low == "si" || low == "x" || low == "vero") return true;
      if (low == "false" || low == "0" || low == "no" || low == "falso") return false;
      return json::value(t);
    }
    case FieldType::kDate: {
      // Dates typed in a sheet arrive as day serial numbers counted from 1899-12-30.
      try {
        std::size_t used = 0;
        double serial = std::stod(t, &used);
        // The cast drops the time of day: serial 25570.75 gives day 25570, one day after 25569, so
        // the result is "1970-01-02".
        if (used == t.size() && serial > 0 && serial < 2958466) {
          std::int64_t days = static_cast<std::int64_t>(serial) - 25569;  // to days since 1970-01-01
          std::time_t secs = static_cast<std::time_t>(days) * 86400;
          std::tm tm{};
          gmtime_r(&secs, &tm);
          char buf[16];
          std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
          return json::value(buf);
        }
      } catch (const std::exception&) {
      }
      return json::value(t);
    }
    case FieldType::kText:
    case FieldType::kDateTime:
    case FieldType::kJson:
      return json::value(t);
  }
  return json::value(t);
}

bool same_value(const Field& f, const json::value& a, const json::value& b) {
  // Decimals are compared as Decimal values read from their text, with JSON numbers first
  // rewritten by plain_number, so a number and a string can match.
  if (f.type == FieldType::kDecimal && !a.is_null() && !b.is_null())
    return Decimal::from_db(a.is_string() ? std::string(a.as_string()) : plain_number(json::serialize(a))) ==
           Decimal::from_db(b.is_string() ? std::string(b.as_string()) : plain_number(json::serialize(b)));
  // Reals compare as doubles, so 2 and 2.0 are equal. Anything else needs exact JSON equality.
  if (f.type == FieldType::kReal && a.is_number() && b.is_number())
    return a.to_number<double>() == b.to_number<double>();
  return a == b;
}

}  // namespace keldra::resource
