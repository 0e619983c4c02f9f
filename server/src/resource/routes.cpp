// The routes of a collection: its list and records, its children under a parent's record, its
// actions and sub-resources, and the bulk deletion of unused records.
#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>

#include "core/api_error.hpp"
#include "core/record_readers.hpp"
#include "http/reply.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/collection.hpp"
#include "resource/links.hpp"
#include "resource/list.hpp"
#include "resource/records.hpp"
#include "resource/sub_resource.hpp"
#include "resource/writes.hpp"

namespace keldra::resource {
namespace {

namespace json = boost::json;

http::Response reply_with(RequestContext& ctx, const Collection& c, json::object record, int status = 200) {
  if (c.present) return json_reply(c.present(ctx, record), status);
  return json_reply(std::move(record), status);
}

// The records of the company that nothing holds.
std::string unused_sql(const Collection& c, const std::string& what) {
  std::string sql = "SELECT " + what + " FROM " + c.table + " WHERE company_id = ?";
  if (c.soft_delete) sql += " AND deleted_at IS NULL";
  for (const auto& ref : references_to(c))
    sql += " AND NOT EXISTS (SELECT 1 FROM " + ref.table + " r WHERE r." + ref.column + " = " + c.table + ".id)";
  return sql;
}

// DELETE on the collection: `dry_run=true` counts what would go; otherwise one bounded batch goes
// in one transaction, and the reply says how many are left for the next call.
http::Response remove_unused(RequestContext& ctx, const Collection& c) {
  ctx.body();
  if (c.prepare) c.prepare(ctx);
  auto count = [&] { return ctx.db().query(unused_sql(c, "COUNT(*)"), {ctx.company_id()}).first().integer(0); };
  if (ctx.query_flag("dry_run")) return json_reply(json::object{{"deleted", count()}});
  std::int64_t limit = std::clamp<std::int64_t>(ctx.query_int("limit").value_or(Collection::kMaxDeleteBatch), 1,
                                                Collection::kMaxDeleteBatch);
  return ctx.write([&] {
    std::string text = "[";
    ctx.db().each(unused_sql(c, select_columns(c)) + " ORDER BY id LIMIT ?", {ctx.company_id(), limit},
                  [&](const db::RowView& row) {
                    if (text.size() > 1) text += ',';
                    write_record(text, c, row);
                  });
    text += ']';
    auto records = json::parse(text).as_array();
    for (const auto& r : records) delete_loaded(ctx, c, r.as_object(), false);
    if (!records.empty()) ctx.announce(c.path);
    return json_reply(json::object{{"deleted", static_cast<std::int64_t>(records.size())}, {"remaining", count()}});
  });
}

http::Response run_action(RequestContext& ctx, const Collection& c, const Action& a) {
  // A child's action sits under its parent's record: `{parent}/{id}/{segment}/{item_id}/{name}`.
  std::optional<std::int64_t> parent_id;
  if (c.parent) parent_id = ctx.id_param();
  std::int64_t id = c.parent ? ctx.id_param("item_id") : ctx.id_param();
  const json::object& body = ctx.body();
  // A form that acts on the record it shows sends the version it was loaded with; an action
  // sent without one acts on the record as it is.
  std::optional<std::int64_t> version;
  if (body.contains("version")) version = body::version_of(body);
  if (c.prepare) c.prepare(ctx);
  return ctx.write([&] {
    json::object record;
    if (a.reaches_deleted && !parent_id) {  // soft deletion is a top-level record's
      auto found = load_visible(ctx, c, id);
      if (!found) throw ApiError::not_found();
      record = std::move(*found);
    } else {
      record = existing(ctx, c, id, parent_id);
    }
    if (version && record["version"].as_int64() != *version) throw ApiError::stale_version();
    json::value reply = a.run(ctx, record, body);
    announce_record(ctx, c, id, parent_id, record);
    return json_reply(std::move(reply), a.status);
  });
}

Access read_access(const Collection& c) {
  const Collection& owner = c.parent ? *c.parent : c;
  Access a = Access::permission_code(owner.read_code());
  for (const auto& code : owner.also_read_by) a.or_permission(code);
  return a;
}

bool may_read(RequestContext& ctx, const Collection& c) {
  if (ctx.can(c.read_code())) return true;
  for (const auto& code : c.also_read_by)
    if (ctx.can(code)) return true;
  return false;
}

// A child changes its parent: every write of it needs the parent's update permission.
Access write_access(const Collection& c, const char* action) {
  if (c.parent) return Access::permission_code(c.parent->permission + ".update");
  if (!c.write_permission.empty()) return Access::permission_code(c.write_permission);
  return Access::permission_code(c.permission + "." + action);
}

std::string item_path(const Collection& c) {
  return c.parent ? c.parent->path + "/{id}/" + c.segment + "/{item_id}" : c.path + "/{id}";
}

// The route holds its own copy of the action, so that one added later leaves the others be.
void add_action(Router& router, const std::shared_ptr<const Collection>& c, Action a) {
  Access access = a.permission.empty() ? write_access(*c, "update") : Access::permission_code(a.permission);
  std::string path = item_path(*c) + "/" + a.name;
  router.add("POST", path, access, [c, a = std::move(a)](RequestContext& ctx) { return run_action(ctx, *c, a); });
}

void register_actions(Router& router, const std::shared_ptr<const Collection>& c) {
  for (const auto& a : c->actions) add_action(router, c, a);
}

void register_child(Router& router, std::shared_ptr<const Collection> c) {
  const std::string list = c->parent->path + "/{id}/" + c->segment;
  const std::string item = list + "/{item_id}";
  auto parent_id = [c](RequestContext& ctx) {
    std::int64_t id = ctx.id_param();
    if (!load(ctx, *c->parent, id)) throw ApiError::not_found();
    return id;
  };
  const Routes& r = c->routes;
  if (r.list)
    router.add("GET", list, read_access(*c),
               [c, parent_id](RequestContext& ctx) { return list_records(ctx, *c, parent_id(ctx)); });
  if (r.get)
    router.add("GET", item, read_access(*c), [c](RequestContext& ctx) {
      return json_reply(existing(ctx, *c, ctx.id_param("item_id"), ctx.id_param()));
    });
  if (r.create)
    router.add("POST", list, write_access(*c, "create"), [c, parent_id](RequestContext& ctx) {
      std::int64_t pid = parent_id(ctx);
      return reply_with(ctx, *c, create_record(ctx, *c, ctx.body(), json::object{{c->parent_column, pid}}), 201);
    });
  if (r.update)
    router.add("PUT", item, write_access(*c, "update"), [c](RequestContext& ctx) {
      return reply_with(ctx, *c, apply_update(ctx, *c, ctx.id_param("item_id"), ctx.body(), ctx.id_param()));
    });
  if (r.remove)
    router.add("DELETE", item, write_access(*c, "delete"), [c](RequestContext& ctx) {
      ctx.body();
      delete_one(ctx, *c, ctx.id_param("item_id"), ctx.id_param());
      return no_content();
    });
  register_actions(router, c);
}

// Whoever may read the collection (a child: its parent) may read its records elsewhere too, such
// as in their history, within the rows the collection lets him see; sub-resources audited as
// models of their own go with their record.
void register_readers(const Collection& c) {
  const Collection& owner = c.parent ? *c.parent : c;
  std::vector<std::string> codes{owner.read_code()};
  codes.insert(codes.end(), owner.also_read_by.begin(), owner.also_read_by.end());
  auto add = [&](const std::string& model) {
    RecordReader r = plain_reader(c.app, model, codes);
    if (c.visible && !c.parent)
      r.records = [visible = c.visible, table = c.table](RequestContext& ctx) -> std::optional<RecordIds> {
        auto seen = visible(ctx);
        if (!seen) return std::nullopt;
        RecordIds ids{"SELECT id FROM " + table + " WHERE company_id = ? AND (" + seen->sql + ")", {ctx.company_id()}};
        ids.params.insert(ids.params.end(), seen->params.begin(), seen->params.end());
        return ids;
      };
    else
      r.from_collection = true;
    record_readers().add(std::move(r));
  };
  add(c.model);
  for (const auto& s : c.sub_resources)
    if (!s.model.empty()) add(s.model);
}

}  // namespace

void register_action(Router& router, std::shared_ptr<const Collection> c, Action a) {
  add_action(router, c, std::move(a));
}

void register_collection(Router& router, std::shared_ptr<const Collection> c) {
  remember_links(c);
  register_readers(*c);
  if (c->parent) return register_child(router, c);
  const std::string item = c->path + "/{id}";
  const Routes& r = c->routes;
  if (r.list && c->picker_fields.empty())
    router.add("GET", c->path, read_access(*c),
               [c](RequestContext& ctx) { return list_records(ctx, *c, std::nullopt); });
  if (r.list && !c->picker_fields.empty())
    router.add("GET", c->path, Access::signed_in(), [c, picker = c->picker_view()](RequestContext& ctx) {
      return list_records(ctx, may_read(ctx, *c) ? *c : *picker, std::nullopt);
    });
  if (r.get)
    router.add("GET", item, read_access(*c), [c](RequestContext& ctx) {
      if (c->prepare) c->prepare(ctx);
      auto rec = load_visible(ctx, *c, ctx.id_param());
      if (!rec) throw ApiError::not_found();
      if (c->decorate) {
        json::array one{std::move(*rec)};
        c->decorate(ctx, one);
        return json_reply(std::move(one.at(0)));
      }
      return json_reply(std::move(*rec));
    });
  if (r.create)
    router.add("POST", c->path, write_access(*c, "create"),
               [c](RequestContext& ctx) { return reply_with(ctx, *c, create_record(ctx, *c, ctx.body()), 201); });
  if (r.update)
    router.add("PUT", item, write_access(*c, "update"), [c](RequestContext& ctx) {
      return reply_with(ctx, *c, apply_update(ctx, *c, ctx.id_param(), ctx.body(), std::nullopt));
    });
  if (r.remove)
    router.add("DELETE", item, write_access(*c, "delete"), [c](RequestContext& ctx) {
      ctx.body();  // a body is optional, but when present it must be JSON
      delete_one(ctx, *c, ctx.id_param(), std::nullopt);
      return no_content();
    });
  if (r.remove_unused)
    router.add("DELETE", c->path, write_access(*c, "delete"),
               [c](RequestContext& ctx) { return remove_unused(ctx, *c); });
  register_actions(router, c);
  for (const auto& s : c->sub_resources) register_sub_resource(router, c, s);
}

}  // namespace keldra::resource
