/*
 * Turns a collection's database rows into JSON text directly, with no per-field JSON values in
 * between. select_columns fixes the column order (id, version, each field in declaration order,
 * then deleted_at for soft-deleted collections), and write_record and write_fields read the row by
 * those same indexes, so the two must change together. The load functions run one company-scoped
 * SELECT, write each row as text and parse the text once into JSON objects. announced and repr
 * derive an announcement path and an audit label from a record already loaded.
 */
#include "resource/records.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <cstdio>

#include "core/decimal.hpp"
#include "core/json_text.hpp"
#include "request/context.hpp"

namespace keldra::resource {
namespace {

namespace json = boost::json;

void append_integer(std::string& out, std::int64_t v) {
  char digits[24];
  // Twenty-four characters hold the longest int64 text, "-9223372036854775808" (20 characters), so
  // to_chars always has room.
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, end);
}

// Stored text that does not parse as a double becomes null. Otherwise the value is printed with
// `digits` fixed decimals and trailing zeros are cut: "2.50000" with 3 digits gives "2.500", then
// "2.5".
void append_real(std::string& out, std::string_view stored, int digits) {
  double v = 0;
  auto [p, ec] = std::from_chars(stored.data(), stored.data() + stored.size(), v);
  if (ec != std::errc()) {
    out += "null";
    return;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  std::string s = buf;
  // Zeros are stripped only after a point, so with 0 digits "100" keeps its zeros.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative value that rounds away prints as "-0" (-0.001 with 2 digits gives "-0.00",
  // then "-0") and is written as 0.
  out += s == "-0" ? "0" : s;
}

}  // namespace

// The parentheses keep a computed expression a single term when it is followed by AS or combined
// in a WHERE clause.
std::string column_expr(const Field& f) { return f.computed() ? "(" + f.sql + ")" : f.name; }

std::string select_columns(const Collection& c) {
  std::string cols = "id, version";
  for (const auto& f : c.fields) cols += ", " + (f.computed() ? column_expr(f) + " AS " + f.name : f.name);
  if (c.soft_delete) cols += ", deleted_at";
  return cols;
}

// `i` advances one column per field, secret fields included, so each field reads the column
// select_columns placed for it.
void write_fields(std::string& out, const std::vector<Field>& fields, const db::RowView& row, std::size_t i) {
  for (const auto& f : fields) {
    out += ",\"";
    if (f.secret) {  // never the secret itself: whether one is kept
      out += f.secret_set_member;
      // A null column and an empty one both report that no secret is kept.
      out += row.is_null(i) || row.text(i).empty() ? "\":false" : "\":true";
      ++i;
      continue;
    }
    out += f.name;
    out += "\":";
    if (row.is_null(i)) {
      // A non-nullable text field reads as "" even when its column is null, matching what to_param
      // writes for it.
      out += f.type == FieldType::kText && !f.nullable ? "\"\"" : "null";
    } else {
      switch (f.type) {
        case FieldType::kText:
        case FieldType::kDate:
        case FieldType::kDateTime:
          append_json_string(out, row.text(i));
          break;
        case FieldType::kInteger:
          append_integer(out, row.integer(i));
          break;
        case FieldType::kBoolean: {
          std::string_view v = row.text(i);
          // Booleans arrive as text; only "1", "t" and "true" read as true.
          out += (v == "1" || v == "t" || v == "true") ? "true" : "false";
          break;
        }
        case FieldType::kDecimal: {
          auto d = Decimal::from_db(row.text(i));
          out += d ? d->to_string() : "null";
          break;
        }
        case FieldType::kReal:
          append_real(out, row.text(i), f.real_digits);
          break;
        case FieldType::kJson:
          // JSON columns are copied verbatim as stored text, and empty text becomes null.
          out += row.text(i).empty() ? std::string_view("null") : row.text(i);
          break;
      }
    }
    ++i;
  }
}

void write_record(std::string& out, const Collection& c, const db::RowView& row) {
  out += "{\"id\":";
  append_integer(out, row.integer(0));
  // Fields start at column 2, after id and version; deleted_at follows the last field.
  write_fields(out, c.fields, row, 2);
  out += ",\"version\":";
  append_integer(out, row.integer(1));
  if (c.soft_delete) {
    std::size_t i = 2 + c.fields.size();
    bool deleted = !row.is_null(i);
    out += deleted ? ",\"deleted\":true,\"deleted_at\":" : ",\"deleted\":false,\"deleted_at\":null";
    if (deleted) append_json_string(out, row.text(i));
  }
  out += '}';
}

namespace {

// The company check always applies. An extra condition is ANDed in with its params after id and
// company. No matching row leaves the text empty and yields nullopt.
std::optional<json::object> load_where(RequestContext& ctx, const Collection& c, std::int64_t id,
                                       const std::optional<RowCondition>& condition) {
  std::string text;
  std::string sql = "SELECT " + select_columns(c) + " FROM " + c.table + " WHERE id = ? AND company_id = ?";
  db::Params params{id, ctx.company_id()};
  if (condition) {
    sql += " AND (" + condition->sql + ")";
    params.insert(params.end(), condition->params.begin(), condition->params.end());
  }
  ctx.db().each(sql, params, [&](const db::RowView& row) { write_record(text, c, row); });
  if (text.empty()) return std::nullopt;
  return json::parse(text).as_object();
}

}  // namespace

std::optional<json::object> load(RequestContext& ctx, const Collection& c, std::int64_t id) {
  return load_where(ctx, c, id, std::nullopt);
}

std::optional<json::object> load_visible(RequestContext& ctx, const Collection& c, std::int64_t id) {
  // A collection with no visibility function, or one returning nullopt, adds no restriction.
  return load_where(ctx, c, id, c.visible ? c.visible(ctx) : std::nullopt);
}

std::string stored_secret(RequestContext& ctx, const Collection& c, const Field& f, std::int64_t id) {
  auto r = ctx.db().query("SELECT " + f.name + " FROM " + c.table + " WHERE id = ? AND company_id = ?",
                          {id, ctx.company_id()});
  // A missing row and a null column both give the empty string.
  return r.empty() || r.first().is_null(0) ? std::string() : r.first().text(0);
}

std::vector<json::object> load_children(RequestContext& ctx, const Collection& c, std::int64_t parent_id) {
  std::string text = "[";
  ctx.db().each("SELECT " + select_columns(c) + " FROM " + c.table + " WHERE " + c.parent_column +
                    " = ? AND company_id = ? ORDER BY id",
                {parent_id, ctx.company_id()}, [&](const db::RowView& row) {
                  // A comma goes before every record but the first, since only "[" precedes the
                  // first one.
                  if (text.size() > 1) text += ',';
                  write_record(text, c, row);
                });
  text += ']';
  std::vector<json::object> out;
  json::value rows = json::parse(text);
  for (auto& r : rows.as_array()) out.push_back(std::move(r.as_object()));
  return out;
}

std::string announced(const Collection& c, std::string path, const json::object& record) {
  // The path is returned unchanged when there is no audience function or it yields none.
  if (!c.audience) return path;
  auto audience = c.audience(record);
  return audience ? with_audience(std::move(path), *audience) : path;
}

std::string repr(const Collection& c, const json::object& record) {
  if (c.label_field.empty()) return {};
  auto it = record.find(c.label_field);
  if (it == record.end()) return {};
  // A string label is returned as is; any other value is serialized, so 42 gives "42". A missing
  // label field, or none declared, gives "".
  return it->value().is_string() ? std::string(it->value().as_string()) : json::serialize(it->value());
}

}  // namespace keldra::resource
