#pragma once
// Field values between their three forms: a JSON body member, a stored column, a sheet cell.
#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "resource/collection.hpp"

namespace keldra::resource {

std::string trimmed(std::string_view s);
// The field's label in quotes, for messages.
std::string quoted(const Field& f);
// JSON writes some numbers with an exponent ("1.2345678E3"); decimals are parsed from plain text.
std::string plain_number(std::string text);

// A body member checked and normalised for its field; json null for "no value". 400 otherwise.
boost::json::value to_stored(const Field& f, const boost::json::value& v);
// A stored value (as `to_stored` returns it) as a statement parameter.
db::Param to_param(const Field& f, const boost::json::value& v);
// A query-string value (filters, cursors) as a statement parameter; 400 when it is not one.
db::Param query_param(const Field& f, const std::string& text);
// A spreadsheet cell's text as the JSON value a form would send for the field.
boost::json::value cell_value(const Field& f, const std::string& text);
// Whether two stored values are the same value (decimals compare by amount).
bool same_value(const Field& f, const boost::json::value& a, const boost::json::value& b);

}  // namespace keldra::resource
