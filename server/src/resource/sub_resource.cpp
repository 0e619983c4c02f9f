/*
 * Serves a one-to-one record attached to a parent record: GET returns its current values and PUT
 * replaces them all. The row is keyed by the parent id in `s.key` plus the company. Before the
 * first save no row exists, so current_text builds the defaults with version 0, and save then
 * picks an INSERT for version 0 and a version-guarded UPDATE otherwise. Both routes first load the
 * parent through its visibility rule and refuse a soft-deleted one. Replies are JSON text written
 * straight from the row.
 */
#include "resource/sub_resource.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "http/reply.hpp"
#include "request/context.hpp"
#include "resource/records.hpp"
#include "resource/values.hpp"

namespace keldra::resource {
namespace {

namespace json = boost::json;

// The stored values with their version, or the defaults with version 0 before the first save, as
// JSON text straight from the row (coordinates keep their plain decimals).
std::string current_text(RequestContext& ctx, const SubResource& s, std::int64_t parent_id) {
  // The leading constant column shifts the fields to column 1 and puts version at 1 + the field
  // count, matching the indexes used below.
  std::string cols = "0";
  for (const auto& f : s.fields) cols += ", " + f.name;
  std::string text;
  ctx.db().each("SELECT " + cols + ", version FROM " + s.table + " WHERE " + s.key + " = ? AND company_id = ?",
                {parent_id, ctx.company_id()}, [&](const db::RowView& row) {
                  text = "{\"version\":";
                  // The version column's text goes in raw, as a JSON number.
                  text += row.text(1 + s.fields.size());
                  write_fields(text, s.fields, row, 1);
                  text += '}';
                });
  if (!text.empty()) return text;
  json::object out{{"version", 0}};
  for (const auto& f : s.fields) {
    json::value v = f.default_value ? to_stored(f, *f.default_value) : json::value(nullptr);
    // A missing default gives null, except that a non-nullable text field gets "" to match its
    // stored form.
    out[f.name] = v.is_null() && f.type == FieldType::kText && !f.nullable ? json::value("") : v;
  }
  return json::serialize(out);
}

json::object current(RequestContext& ctx, const SubResource& s, std::int64_t parent_id) {
  return json::parse(current_text(ctx, s, parent_id)).as_object();
}

http::Response text_reply(std::string text) {
  http::Response res;
  res.body = std::move(text);
  return res;
}

json::object parent_record(RequestContext& ctx, const Collection& c, std::int64_t id) {
  auto rec = load_visible(ctx, c, id);
  // load_visible can return a soft-deleted record, so it is refused here as not found.
  if (!rec || (c.soft_delete && (*rec)["deleted"].as_bool())) throw ApiError::not_found();
  return std::move(*rec);
}

http::Response save(RequestContext& ctx, const Collection& c, const SubResource& s, std::int64_t id,
                    const json::object& body) {
  json::object values;
  // Every field is replaced: one absent from the body, or null, takes its default if it has one
  // and null otherwise.
  for (const auto& f : s.fields) {
    auto it = body.find(f.name);
    json::value v = it == body.end() ? json::value(nullptr) : to_stored(f, it->value());
    if (v.is_null() && f.default_value) v = to_stored(f, *f.default_value);
    values[f.name] = std::move(v);
  }
  std::optional<std::int64_t> expected;
  // A null version counts as absent, so the save goes ahead regardless of the current version.
  if (auto* v = body.if_contains("version"); v && !v->is_null()) {
    if (!v->is_int64())
      throw ApiError::validation("version", "La versione (\"version\") deve essere un numero intero.");
    expected = v->as_int64();
  }
  // The parent check, the read of the current values, the comparison and the write all run inside
  // the same ctx.write call.
  return ctx.write([&] {
    json::object parent = parent_record(ctx, c, id);
    json::object before = current(ctx, s, id);
    std::int64_t version = before["version"].as_int64();
    if (expected && *expected != version) throw ApiError::stale_version();
    if (s.validate) s.validate(ctx, id, values);

    // The record's own history, unless the sub-resource is a model of its own.
    AuditEntry e{"UPDATE", c.app, s.model.empty() ? c.model : s.model, id, repr(c, parent)};
    if (!s.model.empty()) {
      e.parent_model = c.model;
      e.parent_id = id;
    }
    db::Params params;
    std::string sets, cols, marks;
    for (const auto& f : s.fields) {
      // The comparison uses the stored form, so clearing a non-nullable text that is already ""
      // records no change.
      json::value stored =
          values[f.name].is_null() && f.type == FieldType::kText && !f.nullable ? json::value("") : values[f.name];
      if (!same_value(f, before[f.name], stored)) record_change(e, f.name, before[f.name], stored);
      sets += ", " + f.name + " = ?";
      cols += ", " + f.name;
      marks += ", ?";
      params.push_back(to_param(f, values[f.name]));
    }
    // With no change nothing is written, the version stays, and no audit entry or announcement is
    // made.
    if (e.changes.empty()) return text_reply(current_text(ctx, s, id));
    std::string now = now_utc_iso();
    db::Result r;
    // The params must follow the placeholders: the timestamp first, then the field values, then
    // key, company and the expected version.
    if (version > 0) {
      params.insert(params.begin(), now);
      params.push_back(id);
      params.push_back(ctx.company_id());
      params.push_back(version);
      r = ctx.db().query("UPDATE " + s.table + " SET updated_at = ?, version = version + 1" + sets + " WHERE " + s.key +
                             " = ? AND company_id = ? AND version = ?",
                         params);
    } else {
      // For the INSERT, key, company and timestamp precede the field values.
      params.insert(params.begin(), {db::Param(id), db::Param(ctx.company_id()), db::Param(now)});
      r = ctx.db().query("INSERT INTO " + s.table + " (" + s.key + ", company_id, updated_at" + cols +
                             ") VALUES (?, ?, ?" + marks + ")",
                         params);
    }
    // A guarded UPDATE that matches no row means the version moved after it was read.
    if (r.affected == 0) throw ApiError::stale_version();
    ctx.audit(e);
    // The announcement path is the sub-resource's, such as "{path}/7/{segment}", with the parent's
    // audience.
    ctx.announce(announced(c, c.path + "/" + std::to_string(id) + "/" + s.segment, parent));
    return text_reply(current_text(ctx, s, id));
  });
}

}  // namespace

void register_sub_resource(Router& router, std::shared_ptr<const Collection> c, const SubResource& s) {
  const std::string path = c->path + "/{id}/" + s.segment;
  Access read = Access::permission_code(c->read_code());
  // `s` is captured by reference, so the SubResource must live as long as the router's routes.
  router.add("GET", path, read, [c, &s](RequestContext& ctx) {
    std::int64_t id = ctx.id_param();
    // Called only for its check: it throws not found for a missing, invisible or deleted parent.
    parent_record(ctx, *c, id);
    return text_reply(current_text(ctx, s, id));
  });
  // Saving needs the parent's update permission, not a permission of its own.
  router.add("PUT", path, Access::permission_code(c->permission + ".update"), [c, &s](RequestContext& ctx) {
    std::int64_t id = ctx.id_param();
    return save(ctx, *c, s, id, ctx.body());
  });
}

}  // namespace keldra::resource
