// What a write means for every collection: create, update with its version, server-side updates,
// deletion (soft, refused while in use, children cascading).
#include "resource/collection.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "core/http_client.hpp"
#include "core/services.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/links.hpp"
#include "resource/records.hpp"
#include "resource/values.hpp"
#include "resource/writes.hpp"

namespace keldra::resource {

namespace json = boost::json;

// A linear search by exact name that returns the first match or nullptr; callers must handle an
// unknown name, as picker_view does by throwing and guarded does by falling back to a generic
// message.
const Field* Collection::field(std::string_view name) const {
  for (const auto& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

// Copies the whole collection and keeps only picker_fields, in their listed order. A name that is
// not a field is a configuration error thrown as logic_error. So is a default_sort key, with any
// leading '-' stripped, that the reduced view lacks; id is the one exception.
std::shared_ptr<const Collection> Collection::picker_view() const {
  auto view = std::make_shared<Collection>(*this);
  view->fields.clear();
  for (const auto& name : picker_fields) {
    const Field* f = field(name);
    if (!f) throw std::logic_error(path + ": picker field " + name + " is not a field");
    view->fields.push_back(*f);
  }
  for (const auto& spec : default_sort) {
    std::string_view name = spec.front() == '-' ? std::string_view(spec).substr(1) : std::string_view(spec);
    if (name != "id" && !view->field(name)) throw std::logic_error(path + ": the picker does not sort by " + spec);
  }
  return view;
}

// Top-level records live at path/id. A child with a known parent gets the nested form: parent path
// /orders, parent 7, segment lines and id 3 give /orders/7/lines/3. Without parent_id, a child
// falls back to its own path.
std::string Collection::record_path(std::int64_t id, std::optional<std::int64_t> parent_id) const {
  std::string p = path;
  if (parent && parent_id) p = parent->path + "/" + std::to_string(*parent_id) + "/" + segment;
  return p + "/" + std::to_string(id);
}

namespace {

// The parent's id of a child record, as stored.
std::optional<std::int64_t> parent_of(RequestContext& ctx, const Collection& c, std::int64_t id) {
  // Returns nullopt both for a top-level collection and for a row not found in the caller's
  // company.
  if (!c.parent) return std::nullopt;
  auto r = ctx.db().query("SELECT " + c.parent_column + " FROM " + c.table + " WHERE id = ? AND company_id = ?",
                          {id, ctx.company_id()});
  if (r.empty()) return std::nullopt;
  return r.first().integer(0);
}

// For a child, the parent is read from the stored row, so for a DELETE this must run before the
// row is removed. Otherwise the parent comes from an int64 value of audit_parent_field in the
// record, when there is one.
AuditEntry entry_for(RequestContext& ctx, const Collection& c, const char* operation, std::int64_t id,
                     const json::object& record) {
  AuditEntry e{operation, c.app, c.model, id, repr(c, record)};
  if (c.parent) {
    e.parent_model = c.parent->model;
    e.parent_id = parent_of(ctx, c, id);
  } else if (!c.audit_parent_field.empty()) {
    if (auto it = record.find(c.audit_parent_field); it != record.end() && it->value().is_int64()) {
      e.parent_model = c.audit_parent_model;
      e.parent_id = it->value().as_int64();
    }
  }
  return e;
}

// Case-insensitive uniqueness per unique field within the company. Absent and null values are
// skipped, and rows with deleted_at set do not count. self_id excludes the record being updated;
// create passes 0.
void check_unique(RequestContext& ctx, const Collection& c, const json::object& values, std::int64_t self_id) {
  for (const auto& f : c.fields) {
    if (!f.unique) continue;
    auto it = values.find(f.name);
    if (it == values.end() || it->value().is_null()) continue;
    auto r = ctx.db().query("SELECT id FROM " + c.table + " WHERE company_id = ? AND LOWER(" + f.name +
                                ") = LOWER(?) AND id <> ?" + (c.soft_delete ? " AND deleted_at IS NULL" : ""),
                            {ctx.company_id(), to_param(f, it->value()), self_id});
    if (!r.empty()) {
      std::string msg = c.duplicate_message.empty() ? "Esiste già un record con " + quoted(f) + " \"" +
                                                          std::string(it->value().as_string()) + "\"."
                                                    : c.duplicate_message;
      throw ApiError::validation(f.name, msg);
    }
  }
}

void check_required(const Collection& c, const json::object& values, bool creating) {
  for (const auto& f : c.fields) {
    if (f.computed() || !f.required) continue;
    auto it = values.find(f.name);
    // On create, absent or null both count as missing. On update, only an explicit null does,
    // since an absent key leaves the stored value alone.
    bool missing = it == values.end() ? creating : it->value().is_null();
    if (missing) throw ApiError::validation(f.name, "Il campo " + quoted(f) + " è obbligatorio.");
  }
}

// The decimal member of the body with the largest amount: the likeliest cause of a sum or a
// product that left the exact range.
std::string largest_decimal(const Collection& c, const json::object& body) {
  // Skips read-only fields and values that do not parse as a Decimal; numbers are parsed from
  // their JSON text. Magnitudes are compared, so -900 beats 500, and with the strict > a tie keeps
  // the earlier field. Returns empty when nothing parses.
  std::string name;
  Decimal largest;
  for (const auto& f : c.fields) {
    auto it = body.find(f.name);
    if (f.read_only || it == body.end()) continue;
    const json::value& v = it->value();
    std::optional<Decimal> d;
    if (v.is_string())
      d = Decimal::parse(v.as_string());
    else if (v.is_number())
      d = Decimal::parse(plain_number(json::serialize(v)));
    if (!d) continue;
    Decimal magnitude = *d < Decimal() ? -*d : *d;
    if (name.empty() || magnitude > largest) name = f.name, largest = magnitude;
  }
  return name;
}

// Runs a module's hook on the values of a write. Hooks read the values they rely on: a body
// that lacks a required one, or whose amounts take the arithmetic out of its exact range, is
// the caller's mistake, answered with a 400 naming the field rather than an internal error.
template <class Hook>
void guarded(const Collection& c, const json::object& values, const json::object& body, bool creating, Hook&& hook) {
  // ApiError and ConstraintError pass through untouched. Overflow becomes a 400 on the largest
  // amount. Any other exception first re-runs the required check, so a hook that failed on a
  // missing value reports that value's field; otherwise the original exception is rethrown.
  try {
    hook();
  } catch (const ApiError&) {
    throw;
  } catch (const db::ConstraintError&) {
    throw;
  } catch (const std::overflow_error&) {
    // With body {price: "900000000", qty: "3"}, the error names price; when no amount parses, the
    // field is reported as "body".
    std::string field = largest_decimal(c, body);
    const Field* f = c.field(field);
    throw ApiError::validation(
        field.empty() ? "body" : field,
        (f ? "Il campo " + quoted(*f) + " è troppo grande" : std::string("Importi troppo grandi")) +
            ": gli importi che ne derivano superano il massimo gestito.");
  } catch (const std::exception&) {
    check_required(c, values, creating);
    throw;
  }
}

// Writes the changed columns of `values` over `before`; returns the audit entry of the change,
// empty when nothing changed.
AuditEntry write_changes(RequestContext& ctx, const Collection& c, std::int64_t id, const json::object& before,
                         const json::object& values, bool bump_version, std::optional<std::int64_t> expected_version) {
  // Only fields present in values and not computed are compared, and before must hold each such
  // non-secret field, since at() throws otherwise. When nothing differs it returns without any
  // SQL, so callers test e.changes to know whether a write happened.
  AuditEntry e = entry_for(ctx, c, "UPDATE", id, before);
  std::string sets;
  db::Params params;
  for (const auto& f : c.fields) {
    auto it = values.find(f.name);
    if (f.computed() || it == values.end()) continue;
    if (f.secret) {  // compared sealed, and recorded as changed, never with its values
      std::string now = std::string(it->value().as_string());
      // take_secrets copies the stored seal back when no new secret is given, so an untouched
      // secret compares equal here and is skipped.
      if (now == stored_secret(ctx, c, f, id)) continue;
      sets += ", " + f.name + " = ?";
      params.emplace_back(now);
      e.changes[f.name + "_changed"] = true;
      continue;
    }
    json::value old_value = before.at(f.name);
    // A null for a non-nullable text field is compared as "", so writing null over an empty string
    // is not a change.
    json::value stored =
        it->value().is_null() && f.type == FieldType::kText && !f.nullable ? json::value("") : it->value();
    if (same_value(f, old_value, stored)) continue;
    sets += ", " + f.name + " = ?";
    params.push_back(to_param(f, it->value()));
    record_change(e, f.name, old_value, stored);
  }
  if (sets.empty()) return e;
  // updated_at is set on every real change. The version moves only when bump_version is set.
  // expected_version makes the UPDATE conditional: a body sent with version 4 after another write
  // made it 5 matches no row.
  std::string sql = "UPDATE " + c.table + " SET updated_at = ?" + (bump_version ? ", version = version + 1" : "") +
                    sets + " WHERE id = ? AND company_id = ?";
  // The timestamp goes first, to fill the updated_at placeholder ahead of the SET values.
  params.insert(params.begin(), now_utc_iso());
  params.push_back(id);
  params.push_back(ctx.company_id());
  if (expected_version) {
    sql += " AND version = ?";
    params.push_back(*expected_version);
  }
  auto r = ctx.db().query(sql, params);
  // Zero affected rows means the row is gone or its version moved since it was read; both are
  // reported as stale.
  if (r.affected == 0) throw ApiError::stale_version();
  return e;
}

// Each record a write names must be one of the caller's company: ids are easy to guess, and a
// foreign one would tie this record to another company's. Unchanged ones were checked before.
// Every referenced id a write names is a record of the caller's company. Checked before the
// hooks, which may then read the referenced rows, and after them for what they set; a value found
// in one of `known` (the stored record, an earlier check) is not checked again. Returns what it checked.
json::object check_references(RequestContext& ctx, const Collection& c, const json::object& values,
                              std::initializer_list<const json::object*> known) {
  json::object checked;
  for (const auto& f : c.fields) {
    // Only int64 values of reference fields are looked up; null or other types are left to the
    // required check and the hooks.
    if (f.references_table.empty() || f.computed()) continue;
    auto it = values.find(f.name);
    if (it == values.end() || !it->value().is_int64()) continue;
    bool seen = false;
    for (const json::object* k : known)
      if (k)
        if (auto b = k->find(f.name); b != k->end() && b->value() == it->value()) seen = true;
    if (seen) continue;
    if (ctx.db()
            .query("SELECT 1 FROM " + f.references_table + " WHERE id = ? AND company_id = ?",
                   {it->value().as_int64(), ctx.company_id()})
            .empty())
      throw ApiError::validation(f.name, f.not_found_message.empty()
                                             ? "Il campo " + quoted(f) + " indica un elemento che non esiste."
                                             : f.not_found_message);
    // Recorded so that the second call, after the hooks, skips what was already verified and
    // queries only values that validate changed or added.
    checked[f.name] = it->value();
  }
  return checked;
}

// The secrets of a write, in `values`: a new one sealed; none given keeps the stored one while the
// peer it was given for stays the same, and otherwise none is kept.
void take_secrets(RequestContext& ctx, const Collection& c, const json::object& body, json::object& values,
                  const json::object* before, std::int64_t id) {
  for (const auto& f : c.fields) {
    if (!f.secret) continue;
    const json::value* v = body.if_contains(f.name);
    // Null or absent counts as no secret given; any other non-string type is refused.
    if (v && !v->is_null() && !v->is_string())
      throw ApiError::validation(f.name, "Il campo " + quoted(f) + " deve essere un testo.");
    std::string given = v && v->is_string() ? std::string(v->as_string()) : std::string();
    // The length is measured in bytes of the std::string, so non-ASCII text reaches max_length
    // sooner than its character count suggests.
    if (given.size() > f.max_length)
      throw ApiError::validation(f.name, "Il campo " + quoted(f) + " è troppo lungo (al massimo " +
                                             std::to_string(f.max_length) + " caratteri).");
    if (!given.empty()) {
      values[f.name] = ctx.services().secrets.seal(given);
      continue;
    }
    // On create, before is null and nothing is kept. On update, the stored seal is kept unless a
    // peer URL field is configured and the account changed: changing the peer URL while leaving
    // the secret blank clears it.
    bool kept = before != nullptr;
    if (kept && !f.peer_url_field.empty()) {
      auto was = [&](const std::string& name) { return body::text_of(*before, name); };
      auto now = [&](const std::string& name) {
        // Prefers the value in this write and falls back to the stored one.
        return values.contains(name) ? body::text_of(values, name) : was(name);
      };
      kept = http_client::same_account(was(f.peer_url_field), was(f.peer_user_field), now(f.peer_url_field),
                                       now(f.peer_user_field));
    }
    // An empty string here stores a cleared secret; the kept seal makes write_changes see no
    // change.
    values[f.name] = kept ? stored_secret(ctx, c, f, id) : std::string();
  }
}

}  // namespace

void announce_record(RequestContext& ctx, const Collection& c, std::int64_t id, std::optional<std::int64_t> parent_id,
                     const json::object& record) {
  ctx.announce(announced(c, c.record_path(id, parent_id), record));
}

// Not visible, soft-deleted, or under a different parent than the URL gives are all answered alike
// with not found, so a record cannot be reached through another parent's path.
json::object existing(RequestContext& ctx, const Collection& c, std::int64_t id,
                      std::optional<std::int64_t> parent_id) {
  auto rec = load_visible(ctx, c, id);
  if (!rec || (c.soft_delete && (*rec)["deleted"].as_bool())) throw ApiError::not_found();
  if (parent_id && parent_of(ctx, c, id) != parent_id) throw ApiError::not_found();
  return std::move(*rec);
}

// prepare runs before the transaction; everything else runs inside ctx.write. The order matters:
// references are checked before validate so hooks can read those rows, then required, references
// again and uniqueness run on the values as the hooks left them.
json::object apply_update(RequestContext& ctx, const Collection& c, std::int64_t id, const json::object& body,
                          std::optional<std::int64_t> parent_id) {
  if (c.prepare) c.prepare(ctx);
  std::int64_t version = body::version_of(body);

  return ctx.write([&]() -> json::object {
    json::object before = existing(ctx, c, id, parent_id);
    // A stale version fails before any hook runs; write_changes repeats the check in the UPDATE to
    // catch a concurrent write.
    if (before["version"].as_int64() != version) throw ApiError::stale_version();
    json::object values;
    for (const auto& f : c.fields) {
      if (f.read_only || f.create_only) continue;
      auto it = body.find(f.name);
      if (it == body.end()) continue;
      json::value v = to_stored(f, it->value());
      // An explicit null on a field with a default stores the default instead of null.
      if (v.is_null() && f.default_value) v = to_stored(f, *f.default_value);
      values[f.name] = std::move(v);
    }
    take_secrets(ctx, c, body, values, &before, id);
    json::object checked = check_references(ctx, c, values, {&before});
    if (c.validate) guarded(c, values, body, false, [&] { c.validate(ctx, values, &before, body); });
    check_required(c, values, false);
    check_references(ctx, c, values, {&before, &checked});
    check_unique(ctx, c, values, id);
    AuditEntry e = write_changes(ctx, c, id, before, values, true, version);
    if (e.changes.empty()) return before;  // nothing changed: no new version, no audit entry
    // after_write runs only when something changed, after the UPDATE and inside the same
    // transaction, and the record is reloaded after it so the audit and the reply show its
    // effects.
    if (c.after_write) guarded(c, values, body, false, [&] { c.after_write(ctx, id, values, &before); });
    auto rec = *load(ctx, c, id);
    // Hooks may change more than the body asked for (server-set fields): record those too.
    for (const auto& f : c.fields)
      if (!f.computed() && !f.secret && !e.changes.contains(f.name) && !same_value(f, rec[f.name], before[f.name]))
        record_change(e, f.name, before[f.name], rec[f.name]);
    e.object_repr = repr(c, rec);
    ctx.audit(e);
    // The parent is read from the row as it is stored after the write.
    announce_record(ctx, c, id, parent_of(ctx, c, id), rec);
    return rec;
  });
}

// Refused with a conflict while first_reference finds a record using this one, before any hook
// runs. Children of a hard delete are removed depth-first, each with its own checks, hooks and
// audit entry. Only the top record is announced.
void delete_loaded(RequestContext& ctx, const Collection& c, const json::object& before, bool announce) {
  std::int64_t id = before.at("id").as_int64();
  if (auto held = first_reference(ctx, c, id)) throw ApiError::conflict(*held);
  if (c.before_delete) c.before_delete(ctx, before);
  // Read before the row is removed, for the announcement path.
  auto parent_id = parent_of(ctx, c, id);
  // A soft-deleted record keeps its children, so that it can still be read whole.
  for (const auto& child : c.soft_delete ? std::vector<std::shared_ptr<const Collection>>{} : children_of(c)) {
    // The ids are collected first and deleted afterwards, so no rows change while each() is still
    // reading them.
    std::vector<std::int64_t> ids;
    ctx.db().each("SELECT id FROM " + child->table + " WHERE " + child->parent_column + " = ? AND company_id = ?",
                  {id, ctx.company_id()}, [&](const db::RowView& r) { ids.push_back(r.integer(0)); });
    for (auto child_id : ids)
      if (auto rec = load(ctx, *child, child_id)) delete_loaded(ctx, *child, *rec, false);
  }
  AuditEntry e = entry_for(ctx, c, "DELETE", id, before);
  // A soft delete bumps the version, so an update sent with the old version is stale.
  if (c.soft_delete)
    ctx.db().query("UPDATE " + c.table + " SET deleted_at = ?, version = version + 1 WHERE id = ? AND company_id = ?",
                   {now_utc_iso(), id, ctx.company_id()});
  else
    ctx.db().query("DELETE FROM " + c.table + " WHERE id = ? AND company_id = ?", {id, ctx.company_id()});
  if (c.after_delete) c.after_delete(ctx, before);
  // The audit lists each stored non-secret field going from its value to null.
  for (const auto& f : c.fields)
    if (!f.computed() && !f.secret) record_change(e, f.name, before.at(f.name), nullptr);
  ctx.audit(e);
  if (announce) announce_record(ctx, c, id, parent_id, before);
}

// existing() runs inside the transaction, so a record that is already deleted yields not found.
void delete_one(RequestContext& ctx, const Collection& c, std::int64_t id, std::optional<std::int64_t> parent_id) {
  if (c.prepare) c.prepare(ctx);
  ctx.write([&] { delete_loaded(ctx, c, existing(ctx, c, id, parent_id), true); });
}

// Values are built before the transaction, and each writable field gets an entry, absent ones as
// null or their default, so check_required sees them as missing. server_values then overwrite body
// values and may set read-only fields.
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
    // There is no stored row yet: before is null, so no secret is kept, and id 0 is never read.
    take_secrets(ctx, c, body, values, nullptr, 0);
    json::object checked = check_references(ctx, c, values, {});
    if (c.validate) guarded(c, values, body, true, [&] { c.validate(ctx, values, nullptr, body); });
    check_required(c, values, true);
    check_references(ctx, c, values, {&checked});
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
    // A child's parent column need not be a field of its own.
    std::optional<std::int64_t> parent_id;
    // A child's parent must be an int64 in values, from the body or server_values. Otherwise it is
    // a configuration error, not a 400.
    if (c.parent) {
      auto pit = values.find(c.parent_column);
      if (pit == values.end() || !pit->value().is_int64())
        throw std::logic_error(c.path + ": child created without parent");
      parent_id = pit->value().as_int64();
      // Added as a column only when it is not also a field, which would list it twice.
      if (!c.field(c.parent_column)) {
        cols += ", " + c.parent_column;
        marks += ", ?";
        params.emplace_back(*parent_id);
      }
    }
    auto r = ctx.db().query("INSERT INTO " + c.table + " (" + cols + ") VALUES (" + marks + ") RETURNING id", params);
    std::int64_t id = r.first().integer(0);
    // after_write receives the new id; the record is reloaded after it so the audit and the
    // announcement include what it set.
    if (c.after_write) guarded(c, values, body, true, [&] { c.after_write(ctx, id, values, nullptr); });
    auto rec = *load(ctx, c, id);
    AuditEntry e = entry_for(ctx, c, "CREATE", id, rec);
    // Creation audits each non-secret field going from null to its stored value; a secret appears
    // only as a _changed flag, and only when one was given.
    for (const auto& f : c.fields) {
      if (f.computed()) continue;
      if (!f.secret)
        record_change(e, f.name, nullptr, rec[f.name]);
      else if (!body::text_of(values, f.name).empty())
        e.changes[f.name + "_changed"] = true;
    }
    ctx.audit(e);
    announce_record(ctx, c, id, parent_id, rec);
    return rec;
  });
}

// A server-side update in which values may name only stored, non-secret fields; anything else is a
// logic_error. It uses load rather than existing(), so there is no version, soft-delete or parent
// check. kAudited bumps the version, audits and announces; the other kind only writes, though
// updated_at still moves.
json::object update_fields(RequestContext& ctx, const Collection& c, std::int64_t id, const json::object& values,
                           UpdateKind kind) {
  return ctx.write([&]() -> json::object {
    auto before = load(ctx, c, id);
    if (!before) throw ApiError::not_found();
    json::object stored;
    for (const auto& [k, v] : values) {
      const Field* f = c.field(k);
      if (!f || f->computed() || f->secret) throw std::logic_error(c.path + ": no stored field " + std::string(k));
      stored[k] = to_stored(*f, v);
    }
    bool audited = kind == UpdateKind::kAudited;
    AuditEntry e = write_changes(ctx, c, id, *before, stored, audited, std::nullopt);
    // Nothing changed: the loaded record is returned without a reload.
    if (e.changes.empty()) return std::move(*before);
    auto rec = *load(ctx, c, id);
    if (audited) {
      e.object_repr = repr(c, rec);
      ctx.audit(e);
      announce_record(ctx, c, id, parent_of(ctx, c, id), rec);
    }
    return rec;
  });
}

std::optional<json::object> find_record(RequestContext& ctx, const Collection& c, std::int64_t id) {
  return load(ctx, c, id);
}

std::vector<json::object> find_children(RequestContext& ctx, const Collection& c, std::int64_t parent_id) {
  return load_children(ctx, c, parent_id);
}

// No parent is given, so the record is deleted wherever it sits, after the usual in-use check.
void delete_record(RequestContext& ctx, const Collection& c, std::int64_t id) { delete_one(ctx, c, id, std::nullopt); }

// The holder description from first_reference, or nullopt when nothing uses the record;
// delete_loaded refuses a delete with the same value.
std::optional<std::string> in_use(RequestContext& ctx, const Collection& c, std::int64_t id) {
  return first_reference(ctx, c, id);
}

}  // namespace keldra::resource
