#include "resource/list.hpp"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cctype>

#include "core/api_error.hpp"
#include "request/context.hpp"
#include "resource/records.hpp"
#include "resource/values.hpp"

namespace keldra::resource {
namespace {

namespace json = boost::json;

// A LIKE pattern that matches `text` literally.
std::string like_literal(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return out;
}

struct SortKey {
  const Field* field;
  bool descending;
  std::size_t column;  // where the field's value stands in a row of the list
  std::string expr;    // what the rows are ordered by, never NULL so that keys compare
  std::string bound;   // the same expression over a parameter: the cursor's value, folded alike
};

// The sort expression of a field over `operand` (its column, or "?" for a cursor value): the
// database folds both sides the same way, so the cursor keeps the plain stored value and the list
// reads no column of its own for it.
std::string sort_expr(const Field& f, const std::string& operand) {
  switch (f.type) {
    case FieldType::kText:
      return f.nullable ? "COALESCE(LOWER(" + operand + "), '')" : "LOWER(" + operand + ")";
    case FieldType::kDate:
    case FieldType::kDateTime:
      return f.required ? operand : "COALESCE(" + operand + ", '')";
    case FieldType::kBoolean:
      return "COALESCE(" + operand + ", FALSE)";
    case FieldType::kInteger:
      return f.required ? operand : "COALESCE(" + operand + ", -9223372036854775807)";
    case FieldType::kReal:
      return "COALESCE(" + operand + ", -1e308)";
    case FieldType::kDecimal:
    case FieldType::kJson:
      break;
  }
  throw std::logic_error("field " + f.name + " cannot be sorted");
}

SortKey key_of(const Collection& c, std::string_view spec, bool from_client) {
  bool descending = !spec.empty() && spec.front() == '-';
  if (descending) spec.remove_prefix(1);
  const Field* f = c.field(spec);
  if (!f || !f->sortable || f->computed()) {
    if (!from_client) throw std::logic_error(c.path + ": default sort on an undeclared field " + std::string(spec));
    throw ApiError::validation("sort", "Ordinamento non disponibile: \"" + std::string(spec) + "\".");
  }
  std::size_t column = 2 + static_cast<std::size_t>(f - c.fields.data());
  return {f, descending, column, sort_expr(*f, f->name), sort_expr(*f, "?")};
}

// The keys rows are ordered by; the id always comes last, in the direction of the first key (or
// as "id"/"-id" asks), so that every row has one place.
struct Order {
  std::vector<SortKey> keys;
  bool descending = false;
};

Order order_of(RequestContext& ctx, const Collection& c) {
  Order o;
  std::vector<std::string> specs = c.default_sort;
  if (auto wanted = ctx.query("sort")) {
    specs = ctx.query_list("sort");
    if (specs.empty()) throw ApiError::validation("sort", "Ordinamento non valido: \"" + *wanted + "\".");
  }
  bool from_client = ctx.query("sort").has_value();
  for (const auto& spec : specs) {
    if (spec == "id" || spec == "-id") {
      if (o.keys.empty()) o.descending = spec == "-id";
      break;
    }
    o.keys.push_back(key_of(c, spec, from_client));
  }
  if (!o.keys.empty()) o.descending = o.keys.front().descending;
  return o;
}

std::string to_hex(std::string_view bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) out += kDigits[b >> 4], out += kDigits[b & 15];
  return out;
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (char ch : hex.substr(i, 2)) {
      int d = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + d;
    }
    out += static_cast<char>(v);
  }
  return out;
}

}  // namespace

std::string encode_cursor(const CursorValues& values) {
  json::array a;
  for (const auto& v : values) a.push_back(v ? json::value(*v) : json::value(nullptr));
  return to_hex(json::serialize(a));
}

CursorValues decode_cursor(const std::string& cursor, std::size_t expected) {
  auto refuse = [] { return ApiError::validation("cursor", "Cursore di pagina non valido: ricaricare l'elenco."); };
  if (cursor.size() > 4096) throw refuse();
  auto text = from_hex(cursor);
  if (!text) throw refuse();
  std::error_code ec;
  json::value v = json::parse(*text, ec);
  if (ec || !v.is_array() || v.as_array().size() != expected) throw refuse();
  CursorValues out;
  for (const auto& item : v.as_array()) {
    if (item.is_null()) {
      out.emplace_back();
      continue;
    }
    if (!item.is_string()) throw refuse();
    out.emplace_back(std::string(item.as_string()));
  }
  if (!out.back()) throw refuse();  // the id is always there
  return out;
}

namespace {

std::string percent_encoded(std::string_view s) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : s) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~' || ch == ',')
      out += static_cast<char>(ch);
    else
      out += '%', out += kDigits[ch >> 4], out += kDigits[ch & 15];
  }
  return out;
}

}  // namespace

std::string next_link(RequestContext& ctx, const std::string& cursor) {
  std::string query;
  for (const auto& [k, v] : ctx.request().query) {
    if (k == "cursor") continue;
    query += (query.empty() ? "?" : "&") + percent_encoded(k) + "=" + percent_encoded(v);
  }
  query += (query.empty() ? "?" : "&") + std::string("cursor=") + cursor;
  return "<" + ctx.request().path + query + ">; rel=\"next\"";
}

namespace {

// A sort key's value as read from the row, in the text form a cursor keeps.
std::string key_text(const Field& f, std::string_view v) {
  if (f.type == FieldType::kBoolean) return (v == "1" || v == "t" || v == "true") ? "true" : "false";
  return std::string(v);
}

}  // namespace

Selection select_rows(RequestContext& ctx, const Collection& c, std::optional<std::int64_t> parent_id,
                      bool with_query) {
  Selection s{"company_id = ?", {ctx.company_id()}};
  if (parent_id) {
    s.sql += " AND " + c.parent_column + " = ?";
    s.params.emplace_back(*parent_id);
  }
  if (c.soft_delete && !(with_query && ctx.query_flag("include_deleted"))) s.sql += " AND deleted_at IS NULL";
  if (c.visible)
    if (auto seen = c.visible(ctx)) {
      s.sql += " AND (" + seen->sql + ")";
      s.params.insert(s.params.end(), seen->params.begin(), seen->params.end());
    }
  if (!with_query) return s;
  if (auto q = ctx.query("q")) {
    std::string like;
    for (const auto& f : c.fields) {
      if (!f.searchable) continue;
      like += (like.empty() ? "" : " OR ") + ("LOWER(" + column_expr(f) + ") LIKE ? ESCAPE '\\'");
      s.params.emplace_back("%" + like_literal(*q) + "%");
    }
    if (!like.empty()) s.sql += " AND (" + like + ")";
  }
  for (const auto& f : c.fields) {
    if (!f.filterable) continue;
    for (bool exclude : {false, true}) {
      auto values = ctx.query_list(exclude ? "exclude_" + f.name : f.name);
      if (values.empty()) continue;
      s.sql += " AND " + column_expr(f) + (exclude ? " NOT IN (" : " IN (");
      for (std::size_t i = 0; i < values.size(); ++i) {
        s.sql += i ? ", ?" : "?";
        s.params.push_back(query_param(f, values[i]));
      }
      s.sql += ")";
    }
  }
  for (const auto& qf : c.filters) {
    if (qf.flag) {
      if (ctx.query_flag(qf.param)) s.sql += " AND (" + qf.sql + ")";
      continue;
    }
    if (qf.prefix) {
      if (auto v = ctx.query(qf.param)) {
        s.sql += " AND LOWER(" + qf.sql + ") LIKE ? ESCAPE '\\'";
        s.params.emplace_back(like_literal(*v) + "%");
      }
      continue;
    }
    auto values = ctx.query_list(qf.param);
    if (values.empty()) continue;
    std::string marks;
    for (std::size_t i = 0; i < values.size(); ++i) marks += i ? ", ?" : "?";
    std::string condition = qf.sql;
    condition.replace(condition.find("{values}"), 8, marks);
    s.sql += " AND (" + condition + ")";
    Field typed{qf.param, qf.param, qf.type};
    for (auto& v : values) s.params.push_back(query_param(typed, v));
  }
  if (c.where) c.where(ctx, s.sql, s.params);
  return s;
}

http::Response list_records(RequestContext& ctx, const Collection& c, std::optional<std::int64_t> parent_id) {
  if (c.prepare) c.prepare(ctx);
  std::int64_t limit =
      std::clamp<std::int64_t>(ctx.query_int("limit").value_or(Collection::kDefaultLimit), 1, c.max_limit);
  Order order = order_of(ctx, c);
  const std::vector<SortKey>& keys = order.keys;
  bool descending = order.descending;
  Selection where = select_rows(ctx, c, parent_id);

  std::string sql = "SELECT " + select_columns(c) + " FROM " + c.table + " WHERE " + where.sql;
  db::Params params = where.params;

  auto cursor = ctx.query("cursor");
  if (cursor) {
    auto values = decode_cursor(*cursor, keys.size() + 1);
    std::vector<db::Param> bound;
    for (std::size_t i = 0; i < keys.size(); ++i)
      bound.push_back(values[i] ? query_param(*keys[i].field, *values[i]) : db::Param(db::Null{}));
    Field id_field = Field::integer("id", "id");
    bound.push_back(query_param(id_field, *values.back()));
    auto compare = [&](std::size_t i, const char* op) {
      if (i == keys.size()) return std::string("id ") + op + " ?";
      return keys[i].expr + " " + op + " " + keys[i].bound;
    };
    // Rows after the cursor: (k1 > v1) OR (k1 = v1 AND k2 > v2) … OR (all equal AND id > v).
    // The first key's own bound in front lets both databases start the index walk there (a row
    // value comparison over an expression index is not narrowed by SQLite).
    if (!keys.empty()) {
      sql += " AND " + compare(0, keys[0].descending ? "<=" : ">=");
      params.push_back(bound[0]);
    }
    std::string any;
    for (std::size_t i = 0; i <= keys.size(); ++i) {
      std::string term;
      for (std::size_t j = 0; j < i; ++j) {
        term += compare(j, "=") + " AND ";
        params.push_back(bound[j]);
      }
      bool desc = i < keys.size() ? keys[i].descending : descending;
      term += compare(i, desc ? "<" : ">");
      params.push_back(bound[i]);
      any += (any.empty() ? "(" : " OR (") + term + ")";
    }
    sql += " AND (" + any + ")";
  }
  std::string order_by = " ORDER BY ";
  for (const auto& k : keys) order_by += k.expr + (k.descending ? " DESC, " : ", ");
  order_by += descending ? "id DESC" : "id";
  sql += order_by;
  // One row more tells whether another page follows. The limit is written into the statement:
  // bound as a parameter, it makes PostgreSQL plan every execution of the prepared list afresh,
  // because a plan for an unknown limit always looks dearer than one for the limit at hand. It is
  // a clamped integer, and the handful of page sizes clients use gives a handful of statements.
  sql += " LIMIT " + std::to_string(limit + 1);

  http::Response res;
  res.body.reserve(c.last_page_bytes.get() + c.last_page_bytes.get() / 8);
  res.body += '[';
  std::int64_t rows = 0;
  bool more = false;
  CursorValues last;
  ctx.db().each(sql, params, [&](const db::RowView& row) {
    if (++rows > limit) {
      more = true;
      return;
    }
    if (rows > 1) res.body += ',';
    write_record(res.body, c, row);
    if (rows == limit) {
      last.clear();
      for (const auto& k : keys)
        last.push_back(row.is_null(k.column) ? std::nullopt
                                             : std::optional<std::string>(key_text(*k.field, row.text(k.column))));
      last.push_back(std::to_string(row.integer(0)));
    }
  });
  res.body += ']';
  c.last_page_bytes.set(res.body.size());
  if (c.decorate) {
    json::array page = json::parse(res.body).as_array();
    c.decorate(ctx, page);
    res.body = json::serialize(page);
  }

  if (more) {
    std::string next = encode_cursor(last);
    res.headers.emplace_back("X-Next-Cursor", next);
    res.headers.emplace_back("Link", next_link(ctx, next));
  }
  // The total costs a pass over the matching rows: it comes free on a first page that is also the
  // last, and otherwise only when asked for, counted exactly up to a bound so that it never costs
  // much more than the page it comes with. Beyond the bound the reply says so.
  if (!cursor && !more) {
    res.headers.emplace_back("X-Total-Count", std::to_string(rows));
  } else if (ctx.query_flag("count")) {
    // In the page's order: the count walks the index the page walks, where matching rows come as
    // densely as on the page, rather than one where they may all come last.
    auto n = ctx.db().query("SELECT COUNT(*) FROM (SELECT 1 FROM " + c.table + " WHERE " + where.sql + order_by +
                                " LIMIT " + std::to_string(kCountBound + 1) + ") AS matching",
                            where.params);
    std::int64_t total = n.first().integer(0);
    if (total > kCountBound) {
      res.headers.emplace_back("X-Total-Count", std::to_string(kCountBound));
      res.headers.emplace_back("X-Total-Count-Exact", "false");
    } else {
      res.headers.emplace_back("X-Total-Count", std::to_string(total));
    }
  }
  return res;
}

}  // namespace keldra::resource
