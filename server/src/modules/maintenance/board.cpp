// The planning board's server side: each user's saved column layouts (one of them the default
// that opens with the board), and moving a card, which changes a work order's dates or assignee
// through the work-order rules like any other edit.
#include <boost/json.hpp>

#include "core/api_error.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/maintenance/maintenance.hpp"
#include "modules/workorder/workorder.hpp"
#include "request/context.hpp"
#include "resource/writes.hpp"

namespace keldra::maintenance {
namespace {

namespace json = boost::json;
using resource::Field;

// Columns are stored as the board sends them; these bounds only keep a layout a layout.
constexpr std::size_t kMaxColumns = 60;
constexpr std::size_t kMaxColumnsText = 64 * 1024;

// The user's other default gives way, before this one is written (the index allows one).
void clear_default(RequestContext& ctx, std::int64_t keep_id) {
  std::vector<std::int64_t> others;
  ctx.db().each(
      "SELECT id FROM workorder_board_layout WHERE user_id = ? AND company_id = ? AND is_default = ? AND id <> ?",
      {ctx.user().id, ctx.company_id(), true, keep_id}, [&](const db::RowView& r) { others.push_back(r.integer(0)); });
  for (auto id : others)
    resource::update_fields(ctx, *collections().layouts, id, json::object{{"is_default", false}},
                            resource::UpdateKind::kAudited);
}

void validate(RequestContext& ctx, json::object& values, const json::object* before, const json::object& body) {
  if (!before) values["user_id"] = ctx.user().id;
  if (auto it = values.find("name"); it != values.end()) {
    std::string name = it->value().is_string() ? std::string(it->value().as_string()) : "";
    auto first = name.find_first_not_of(" \t"), last = name.find_last_not_of(" \t");
    if (first == std::string::npos) throw ApiError::validation("name", "Il nome del layout è obbligatorio.");
    values["name"] = name.substr(first, last - first + 1);
  }
  auto columns = body.find("columns");
  if (columns != body.end()) {
    if (!columns->value().is_array()) throw ApiError::validation("columns", "Le colonne sono un elenco.");
    if (columns->value().as_array().size() > kMaxColumns)
      throw ApiError::validation("columns", "Un layout ha al massimo 60 colonne.");
    if (json::serialize(columns->value()).size() > kMaxColumnsText)
      throw ApiError::validation("columns", "Le colonne del layout superano i 64 KB.");
    values["columns"] = columns->value();
  } else if (!before) {
    throw ApiError::validation("columns", "Indicare le colonne del layout.");
  }
  if (auto it = values.find("is_default"); it != values.end() && it->value().is_bool() && it->value().as_bool())
    clear_default(ctx, before ? before->at("id").as_int64() : 0);
}

}  // namespace

std::shared_ptr<Collection> layout_collection() {
  auto c = std::make_shared<Collection>();
  c->path = "/workorder/board-layouts";
  c->table = "workorder_board_layout";
  // Anyone who sees the board keeps layouts of their own.
  c->permission = "workorder.workorder";
  c->write_permission = "workorder.workorder.read";
  c->app = "workorder";
  c->model = "BoardLayout";
  c->label_field = "name";
  c->fields = {
      Field::integer("user_id", "Utente").mark_read_only(),
      Field::text("name", "Nome").mark_required().with_max_length(100),
      Field::json("columns", "Colonne"),
      Field::boolean("is_default", "Predefinito"),
  };
  c->default_sort = {"id"};
  // Another user's layout is as good as absent, in every route and in the history.
  c->visible = [](RequestContext& ctx) -> std::optional<resource::RowCondition> {
    return resource::RowCondition{"user_id = ?", {ctx.user().id}};
  };
  c->audience = [](const json::object& layout) -> std::optional<Audience> {
    return Audience{layout.at("user_id").as_int64(), {}};
  };
  c->validate = validate;
  const Collection* self = c.get();
  c->actions = {{"default", "workorder.workorder.read",
                 [self](RequestContext& ctx, const json::object& layout, const json::object&) {
                   std::int64_t id = layout.at("id").as_int64();
                   clear_default(ctx, id);
                   return json::value(resource::update_fields(ctx, *self, id, json::object{{"is_default", true}},
                                                              resource::UpdateKind::kAudited));
                 }}};
  return c;
}

void register_board_routes(Router& router) {
  // A card moved on the board: new planned dates or a new assignee, with the work order's
  // version, checked by the same rules as the data form (a cancelled or completed one refuses).
  const auto& k = workorder::installed();
  resource::register_action(
      router, k.workorders,
      {"board-move", "workorder.workorder.update",
       [](RequestContext& ctx, const json::object& workorder, const json::object& body) -> json::value {
         json::object update;
         for (const char* f : {"version", "planned_start_date", "planned_end_date", "executed_by_id"})
           if (auto it = body.find(f); it != body.end()) update[f] = it->value();
         if (update.size() < 2)
           throw ApiError::validation("planned_end_date",
                                      "Indicare le nuove date pianificate o l'esecutore del WorkOrder.");
         const auto& wo = workorder::installed();
         std::int64_t id = workorder.at("id").as_int64();
         resource::apply_update(ctx, *wo.workorders, id, update, std::nullopt);
         return workorder::detail(ctx, wo, id);
       }});
}

}  // namespace keldra::maintenance
