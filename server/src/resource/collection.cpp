#include "resource/collection.hpp"

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "core/json_text.hpp"
#include "http/context.hpp"
#include "http/reply.hpp"

namespace keldra::resource {
namespace {

namespace json = boost::json;

std::string trimmed(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

bool valid_date(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// JSON writes some numbers with an exponent ("1.2345678E3"); decimals are parsed from plain text.
std::string plain_number(std::string text) {
  auto e = text.find_first_of("eE");
  if (e == std::string::npos) return text;
  int exponent = std::stoi(text.substr(e + 1));
  std::string mantissa = text.substr(0, e);
  bool negative = !mantissa.empty() && mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  auto dot = mantissa.find('.');
  std::string digits = mantissa;
  int int_len = static_cast<int>(mantissa.size());
  if (dot != std::string::npos) {
    digits.erase(dot, 1);
    int_len = static_cast<int>(dot);
  }
  int point = int_len + exponent;
  if (exponent > 30 || exponent < -30) return text;  // far out of range: let the parser refuse it
  if (point <= 0) digits = std::string(-point, '0') + digits, point = 0;
  if (point > static_cast<int>(digits.size())) digits += std::string(point - digits.size(), '0');
  std::string out = digits.substr(0, point);
  if (out.empty()) out = "0";
  std::string frac = digits.substr(point);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) out += "." + frac;
  return (negative ? "-" : "") + out;
}

std::string quoted(const Field& f) { return "\"" + (f.label.empty() ? f.name : f.label) + "\""; }

// JSON value from a body, checked and normalised for its field; json null for "no value".
json::value to_stored(const Field& f, const json::value& v) {
  if (v.is_null()) return nullptr;
  switch (f.type) {
    case FieldType::kText: {
      if (!v.is_string()) throw ApiError::validation(f.name, "Il campo " + quoted(f) + " deve essere un testo.");
      std::string s = trimmed(v.as_string());
      if (s.size() > f.max_length)
        throw ApiError::validation(f.name, "Il campo " + quoted(f) + " supera i " + std::to_string(f.max_length) +
                                               " caratteri.");
      if (s.empty()) return nullptr;
      return json::value(s);
    }
    case FieldType::kInteger: {
      if (v.is_int64()) return v;
      if (v.is_uint64() && v.as_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) return json::value(static_cast<std::int64_t>(v.as_uint64()));
      if (v.is_double() && v.as_double() == static_cast<double>(static_cast<std::int64_t>(v.as_double())))
        return json::value(static_cast<std::int64_t>(v.as_double()));
      throw ApiError::validation(f.name, "Il campo " + quoted(f) + " deve essere un numero intero.");
    }
    case FieldType::kDecimal: {
      std::optional<Decimal> d;
      if (v.is_string()) {
        d = Decimal::parse(v.as_string());
      } else if (v.is_number()) {
        // The shortest text of the number, so that 0.1 stays 0.1 and 0.12345 is refused.
        d = Decimal::parse(plain_number(json::serialize(v)));
      }
      if (!d)
        throw ApiError::validation(f.name, "Il campo " + quoted(f) +
                                               " deve essere un numero con al massimo 4 decimali (punto o virgola).");
      return json::value(d->to_string());
    }
    case FieldType::kBoolean:
      if (!v.is_bool()) throw ApiError::validation(f.name, "Il campo " + quoted(f) + " deve essere vero o falso.");
      return v;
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
  if (v.is_null()) return f.type == FieldType::kText && !f.nullable ? db::Param(std::string()) : db::Param(db::Null{});
  switch (f.type) {
    case FieldType::kInteger: return v.as_int64();
    case FieldType::kBoolean: return v.as_bool();
    default: return std::string(v.as_string());
  }
}

void append_integer(std::string& out, std::int64_t v) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, end);
}

// One record as JSON text, straight from the row: lists write hundreds of these per reply.
void write_record(std::string& out, const Collection& c, const db::RowView& row) {
  out += "{\"id\":";
  append_integer(out, row.integer(0));
  std::size_t i = 2;
  for (const auto& f : c.fields) {
    out += ",\"";
    out += f.name;
    out += "\":";
    if (row.is_null(i)) {
      out += f.type == FieldType::kText && !f.nullable ? "\"\"" : "null";
    } else {
      switch (f.type) {
        case FieldType::kText:
        case FieldType::kDate: append_json_string(out, row.text(i)); break;
        case FieldType::kInteger: append_integer(out, row.integer(i)); break;
        case FieldType::kBoolean: {
          std::string_view v = row.text(i);
          out += (v == "1" || v == "t" || v == "true") ? "true" : "false";
          break;
        }
        case FieldType::kDecimal: {
          auto d = Decimal::from_db(row.text(i));
          out += d ? d->to_string() : "null";
          break;
        }
      }
    }
    ++i;
  }
  out += ",\"version\":";
  append_integer(out, row.integer(1));
  if (c.soft_delete) {
    bool deleted = !row.is_null(i);
    out += deleted ? ",\"deleted\":true,\"deleted_at\":" : ",\"deleted\":false,\"deleted_at\":null";
    if (deleted) append_json_string(out, row.text(i));
  }
  out += '}';
}

// A field as SQL: its column, or the expression it is computed from.
std::string column_expr(const Field& f) { return f.computed() ? "(" + f.sql + ")" : f.name; }

// Column list shared by every read, in the order write_record expects.
std::string select_columns(const Collection& c) {
  std::string cols = "id, version";
  for (const auto& f : c.fields) cols += ", " + (f.computed() ? column_expr(f) + " AS " + f.name : f.name);
  if (c.soft_delete) cols += ", deleted_at";
  return cols;
}

std::string with_count(std::string message, std::int64_t n) {
  auto pos = message.find("{n}");
  if (pos != std::string::npos) message.replace(pos, 3, std::to_string(n));
  return message;
}

// Placeholders "?, ?, …" for a list of values.
std::string marks_for(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
}

std::string repr(const Collection& c, const json::object& record) {
  if (c.label_field.empty()) return {};
  auto it = record.find(c.label_field);
  if (it == record.end()) return {};
  return it->value().is_string() ? std::string(it->value().as_string()) : json::serialize(it->value());
}

Access access_for(const Collection& c, const char* action) {
  if (std::string_view(action) == "read" && c.readable_by_all) return Access::signed_in();
  return Access::permission_code(c.permission + "." + action);
}

void check_unique(RequestContext& ctx, const Collection& c, const json::object& values, std::int64_t self_id) {
  for (const auto& f : c.fields) {
    if (!f.unique) continue;
    auto it = values.find(f.name);
    if (it == values.end() || it->value().is_null()) continue;
    auto r = ctx.db().query("SELECT id FROM " + c.table + " WHERE company_id = ? AND LOWER(" + f.name +
                                ") = LOWER(?) AND id <> ?" + (c.soft_delete ? " AND deleted_at IS NULL" : ""),
                            {ctx.company_id(), to_param(f, it->value()), self_id});
    if (!r.empty()) {
      std::string msg = c.duplicate_message.empty()
                            ? "Esiste già un record con " + quoted(f) + " \"" + std::string(it->value().as_string()) + "\"."
                            : c.duplicate_message;
      throw ApiError::validation(f.name, msg);
    }
  }
}

std::optional<json::object> load(RequestContext& ctx, const Collection& c, std::int64_t id) {
  std::string text;
  ctx.db().each("SELECT " + select_columns(c) + " FROM " + c.table + " WHERE id = ? AND company_id = ?",
                {id, ctx.company_id()}, [&](const db::RowView& row) { write_record(text, c, row); });
  if (text.empty()) return std::nullopt;
  return json::parse(text).as_object();
}

http::Response list(RequestContext& ctx, const Collection& c) {
  if (c.prepare) c.prepare(ctx);
  std::string sql = "SELECT " + select_columns(c) + " FROM " + c.table + " WHERE company_id = ?";
  db::Params params{ctx.company_id()};
  if (c.soft_delete && !ctx.query_flag("include_deleted")) sql += " AND deleted_at IS NULL";
  if (auto q = ctx.query("q")) {
    std::string like;
    for (const auto& f : c.fields) {
      if (!f.searchable) continue;
      like += (like.empty() ? "" : " OR ") + ("LOWER(" + column_expr(f) + ") LIKE ?");
      std::string pattern = "%";
      for (char ch : *q) pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      params.emplace_back(pattern + "%");
    }
    if (!like.empty()) sql += " AND (" + like + ")";
  }
  for (const auto& f : c.fields) {
    if (!f.filterable) continue;
    for (bool exclude : {false, true}) {
      auto values = ctx.query_list(exclude ? "exclude_" + f.name : f.name);
      if (values.empty()) continue;
      sql += " AND " + column_expr(f) + (exclude ? " NOT IN (" : " IN (");
      for (std::size_t i = 0; i < values.size(); ++i) {
        sql += i ? ", ?" : "?";
        json::value v(values[i]);
        if (f.type == FieldType::kInteger) {
          try {
            std::size_t used = 0;
            v = std::stoll(values[i], &used);
            if (used != values[i].size()) throw std::invalid_argument("");
          } catch (const std::exception&) {
            throw ApiError::validation(f.name, "Filtro " + quoted(f) + " non valido: serve un numero intero.");
          }
        } else if (f.type == FieldType::kBoolean) {
          v = values[i] == "true" || values[i] == "1";
        }
        params.push_back(to_param(f, v));
      }
      sql += ")";
    }
  }
  for (const auto& qf : c.filters) {
    if (qf.flag) {
      if (ctx.query_flag(qf.param)) sql += " AND (" + qf.sql + ")";
      continue;
    }
    auto values = ctx.query_list(qf.param);
    if (values.empty()) continue;
    std::string condition = qf.sql;
    condition.replace(condition.find("{values}"), 8, marks_for(values.size()));
    sql += " AND (" + condition + ")";
    for (auto& v : values) params.emplace_back(std::move(v));
  }
  std::int64_t limit = ctx.query_int("limit").value_or(Collection::kDefaultLimit);
  limit = std::clamp<std::int64_t>(limit, 1, Collection::kMaxLimit);
  sql += " ORDER BY " + c.order_by + " LIMIT ?";
  params.emplace_back(limit);
  http::Response res;
  res.body.reserve(16 * 1024);
  res.body += '[';
  ctx.db().each(sql, params, [&](const db::RowView& row) {
    if (res.body.size() > 1) res.body += ',';
    write_record(res.body, c, row);
  });
  res.body += ']';
  return res;
}

http::Response get_one(RequestContext& ctx, const Collection& c) {
  if (c.prepare) c.prepare(ctx);
  auto rec = load(ctx, c, ctx.id_param());
  if (!rec) throw ApiError::not_found();
  return json_reply(*rec);
}

}  // namespace

json::object create_record(RequestContext& ctx, const Collection& c, const json::object& body,
                           const json::object& server_values) {
  if (c.prepare) c.prepare(ctx);
  json::object values;
  for (const auto& f : c.fields) {
    if (f.read_only) continue;
    auto it = body.find(f.name);
    json::value v = it == body.end() ? json::value(nullptr) : to_stored(f, it->value());
    if (v.is_null() && f.default_value) v = to_stored(f, *f.default_value);
    values[f.name] = std::move(v);
  }
  for (const auto& [k, v] : server_values) values[k] = v;

  return ctx.write([&] {
    if (c.validate) c.validate(ctx, values, nullptr, body);
    for (const auto& f : c.fields) {
      if (f.computed()) continue;
      auto it = values.find(f.name);
      if (f.required && (it == values.end() || it->value().is_null()))
        throw ApiError::validation(f.name, "Il campo " + quoted(f) + " è obbligatorio.");
    }
    check_unique(ctx, c, values, 0);
    std::string now = now_utc_iso();
    std::string cols = "company_id, created_at, updated_at", marks = "?, ?, ?";
    db::Params params{ctx.company_id(), now, now};
    for (const auto& f : c.fields) {
      auto it = values.find(f.name);
      if (f.computed() || it == values.end()) continue;
      cols += ", " + f.name;
      marks += ", ?";
      params.push_back(to_param(f, it->value()));
    }
    auto r = ctx.db().query("INSERT INTO " + c.table + " (" + cols + ") VALUES (" + marks + ") RETURNING id", params);
    std::int64_t id = r.first().integer(0);
    if (c.after_write) c.after_write(ctx, id, values, nullptr);
    auto rec = *load(ctx, c, id);
    AuditEntry e{"CREATE", c.app, c.model, id, repr(c, rec)};
    for (const auto& f : c.fields)
      if (!f.computed()) record_change(e, f.name, nullptr, rec[f.name]);
    ctx.audit(e);
    ctx.announce(c.path + "/" + std::to_string(id));
    return rec;
  });
}

namespace {

http::Response reply_with(RequestContext& ctx, const Collection& c, json::object record, int status = 200) {
  if (c.present) return json_reply(c.present(ctx, record), status);
  return json_reply(std::move(record), status);
}

http::Response create(RequestContext& ctx, const Collection& c) {
  return reply_with(ctx, c, create_record(ctx, c, ctx.body()), 201);
}

// A spreadsheet cell's text as the JSON value a form would send for the field.
json::value cell_value(const Field& f, const std::string& text) {
  std::string t = trimmed(text);
  if (t.empty()) return nullptr;
  switch (f.type) {
    case FieldType::kInteger:
      try {
        std::size_t used = 0;
        double d = std::stod(t, &used);
        if (used == t.size() && d == static_cast<double>(static_cast<std::int64_t>(d))) return static_cast<std::int64_t>(d);
      } catch (const std::exception&) {
      }
      return json::value(t);  // refused by the field's own check, with its message
    case FieldType::kDecimal: return json::value(plain_number(t));
    case FieldType::kBoolean: {
      std::string low;
      for (char ch : t) low += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (low == "true" || low == "1" || low == "sì" || low == "si" || low == "x" || low == "vero") return true;
      if (low == "false" || low == "0" || low == "no" || low == "falso") return false;
      return json::value(t);
    }
    case FieldType::kDate: {
      // Dates typed in a sheet arrive as day serial numbers counted from 1899-12-30.
      try {
        std::size_t used = 0;
        double serial = std::stod(t, &used);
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
    case FieldType::kText: return json::value(t);
  }
  return json::value(t);
}

// The stored record after an update.
json::object apply_update(RequestContext& ctx, const Collection& c, std::int64_t id, const json::object& body) {
  if (c.prepare) c.prepare(ctx);
  auto vit = body.find("version");
  if (vit == body.end() || !vit->value().is_int64())
    throw ApiError::validation("version", "Manca la versione del record (\"version\"): ricaricare e riprovare.");
  std::int64_t version = vit->value().as_int64();

  return ctx.write([&]() -> json::object {
    auto before = load(ctx, c, id);
    if (!before || (c.soft_delete && (*before)["deleted"].as_bool())) throw ApiError::not_found();
    if ((*before)["version"].as_int64() != version) throw ApiError::stale_version();
    json::object values;
    for (const auto& f : c.fields) {
      if (f.read_only || f.create_only) continue;
      auto it = body.find(f.name);
      if (it == body.end()) continue;
      json::value v = to_stored(f, it->value());
      if (v.is_null() && f.default_value) v = to_stored(f, *f.default_value);
      values[f.name] = std::move(v);
    }
    if (c.validate) c.validate(ctx, values, &*before, body);
    for (const auto& f : c.fields) {
      auto it = values.find(f.name);
      if (f.required && it != values.end() && it->value().is_null())
        throw ApiError::validation(f.name, "Il campo " + quoted(f) + " è obbligatorio.");
    }
    check_unique(ctx, c, values, id);

    AuditEntry e{"UPDATE", c.app, c.model, id, repr(c, *before)};
    std::string sets;
    db::Params params;
    for (const auto& f : c.fields) {
      auto it = values.find(f.name);
      if (f.computed() || it == values.end()) continue;
      json::value old_value = (*before)[f.name];
      json::value stored = it->value().is_null() && f.type == FieldType::kText && !f.nullable ? json::value("") : it->value();
      bool same = f.type == FieldType::kDecimal && !old_value.is_null() && !stored.is_null()
                      ? Decimal::from_db(json::serialize(old_value)) == Decimal::parse(stored.as_string())
                      : old_value == stored;
      if (same) continue;
      sets += ", " + f.name + " = ?";
      params.push_back(to_param(f, it->value()));
      record_change(e, f.name, old_value, stored);
    }
    if (sets.empty()) return std::move(*before);  // nothing changed: no new version, no audit entry
    params.insert(params.begin(), now_utc_iso());
    params.push_back(id);
    params.push_back(ctx.company_id());
    params.push_back(version);
    auto r = ctx.db().query("UPDATE " + c.table + " SET updated_at = ?, version = version + 1" + sets +
                                " WHERE id = ? AND company_id = ? AND version = ?",
                            params);
    if (r.affected == 0) throw ApiError::stale_version();
    if (c.after_write) c.after_write(ctx, id, values, &*before);
    auto rec = *load(ctx, c, id);
    // Hooks may change more than the body asked for (server-set fields): record those too.
    for (const auto& f : c.fields)
      if (!f.computed() && !e.changes.contains(f.name) && rec[f.name] != (*before)[f.name])
        record_change(e, f.name, (*before)[f.name], rec[f.name]);
    e.object_repr = repr(c, rec);
    ctx.audit(e);
    ctx.announce(c.path + "/" + std::to_string(id));
    return rec;
  });
}

http::Response update(RequestContext& ctx, const Collection& c) {
  return reply_with(ctx, c, apply_update(ctx, c, ctx.id_param(), ctx.body()));
}

std::optional<std::string> first_reference(RequestContext& ctx, const Collection& c, std::int64_t id) {
  for (const auto& ref : c.references) {
    auto r = ctx.db().query("SELECT COUNT(*) FROM " + ref.table + " WHERE " + ref.column + " = ?", {id});
    if (auto n = r.first().integer(0); n > 0) return with_count(ref.message, n);
  }
  return std::nullopt;
}

// Deletes a loaded record inside the caller's transaction; `announce` is off for bulk deletions,
// which announce the collection once.
void delete_loaded(RequestContext& ctx, const Collection& c, const json::object& before, bool announce) {
  std::int64_t id = before.at("id").as_int64();
  if (auto held = first_reference(ctx, c, id)) throw ApiError::conflict(*held);
  if (c.before_delete) c.before_delete(ctx, before);
  if (c.soft_delete)
    ctx.db().query("UPDATE " + c.table + " SET deleted_at = ?, version = version + 1 WHERE id = ? AND company_id = ?",
                   {now_utc_iso(), id, ctx.company_id()});
  else
    ctx.db().query("DELETE FROM " + c.table + " WHERE id = ? AND company_id = ?", {id, ctx.company_id()});
  if (c.after_delete) c.after_delete(ctx, before);
  AuditEntry e{"DELETE", c.app, c.model, id, repr(c, before)};
  for (const auto& f : c.fields)
    if (!f.computed()) record_change(e, f.name, before.at(f.name), nullptr);
  ctx.audit(e);
  if (announce) ctx.announce(c.path + "/" + std::to_string(id));
}

http::Response remove(RequestContext& ctx, const Collection& c) {
  std::int64_t id = ctx.id_param();
  ctx.body();  // a body is optional, but when present it must be JSON
  delete_record(ctx, c, id);
  return no_content();
}

// Every record of the company that nothing holds, in one transaction; records in use stay.
http::Response remove_unused(RequestContext& ctx, const Collection& c) {
  ctx.body();
  if (c.prepare) c.prepare(ctx);
  std::string sql = "SELECT " + select_columns(c) + " FROM " + c.table + " WHERE company_id = ?";
  if (c.soft_delete) sql += " AND deleted_at IS NULL";
  for (const auto& ref : c.references)
    sql += " AND NOT EXISTS (SELECT 1 FROM " + ref.table + " r WHERE r." + ref.column + " = " + c.table + ".id)";
  std::int64_t deleted = ctx.write([&] {
    std::string text = "[";
    ctx.db().each(sql + " ORDER BY id", {ctx.company_id()}, [&](const db::RowView& row) {
      if (text.size() > 1) text += ',';
      write_record(text, c, row);
    });
    text += ']';
    auto records = json::parse(text).as_array();
    for (const auto& r : records) delete_loaded(ctx, c, r.as_object(), false);
    if (!records.empty()) ctx.announce(c.path);
    return static_cast<std::int64_t>(records.size());
  });
  return json_reply(json::object{{"deleted", deleted}});
}

}  // namespace

void register_import(ImportRegistry& imports, std::shared_ptr<const Collection> c, std::string kind) {
  ImportKind k;
  k.kind = std::move(kind);
  k.permission = c->permission + ".create";
  for (const auto& f : c->fields)
    if (!f.read_only) k.columns.push_back({f.label.empty() ? f.name : f.label, f.name, f.required, f.example});
  k.create_row = [c](RequestContext& ctx, const std::map<std::string, std::string>& cells) {
    json::object body;
    for (const auto& f : c->fields) {
      auto it = cells.find(f.name);
      if (it != cells.end()) body[f.name] = cell_value(f, it->second);
    }
    create_record(ctx, *c, body);
  };
  imports.add(std::move(k));
}

std::optional<json::object> find_record(RequestContext& ctx, const Collection& c, std::int64_t id) {
  return load(ctx, c, id);
}

void delete_record(RequestContext& ctx, const Collection& c, std::int64_t id) {
  if (c.prepare) c.prepare(ctx);
  ctx.write([&] {
    auto before = load(ctx, c, id);
    if (!before || (c.soft_delete && (*before)["deleted"].as_bool())) throw ApiError::not_found();
    delete_loaded(ctx, c, *before, true);
  });
}

std::optional<std::string> in_use(RequestContext& ctx, const Collection& c, std::int64_t id) {
  return first_reference(ctx, c, id);
}

void register_collection(Router& router, std::shared_ptr<const Collection> c) {
  const std::string item = c->path + "/{id}";
  const Routes& r = c->routes;
  if (r.list) router.add("GET", c->path, access_for(*c, "read"), [c](RequestContext& ctx) { return list(ctx, *c); });
  if (r.get) router.add("GET", item, access_for(*c, "read"), [c](RequestContext& ctx) { return get_one(ctx, *c); });
  if (r.create)
    router.add("POST", c->path, access_for(*c, "create"), [c](RequestContext& ctx) { return create(ctx, *c); });
  if (r.update)
    router.add("PUT", item, access_for(*c, "update"), [c](RequestContext& ctx) { return update(ctx, *c); });
  if (r.remove)
    router.add("DELETE", item, access_for(*c, "delete"), [c](RequestContext& ctx) { return remove(ctx, *c); });
  if (r.remove_unused)
    router.add("DELETE", c->path, access_for(*c, "delete"), [c](RequestContext& ctx) { return remove_unused(ctx, *c); });
}

}  // namespace keldra::resource
