// Label templates and their fields; the detail carries the ZPL the template prints with sample data.
#include <algorithm>
#include <boost/json/array.hpp>
#include <memory>
#include <optional>

#include "core/api_error.hpp"
#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/printing/printing.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/collection.hpp"

namespace keldra::printing {
namespace {

namespace json = boost::json;
using resource::Collection;
using resource::Field;

// Loads, validates and presents label templates and their fields. A template is a generic
// collection whose detail replaces the generic GET, while fields form a child collection under it.
// Fields are created or deleted but never updated, and each new one is checked against its
// template's object kind and the printable ranges. The detail lists the stored fields and adds a
// ZPL preview: load_fields feeds render_label with sample values, and each EAN-13 field prints a
// fixed sample number. load_fields is also the loader the render endpoint prints with.
constexpr std::int64_t kMaxDots = 9999;
constexpr std::int64_t kMaxSize = 999;  // three digits in an SBPL barcode height
constexpr std::int64_t kMaxPrinted = 500;  // longest text a field prints
// Printed by EAN-13 fields in the preview, whatever the sample text of their source.
constexpr const char* kSampleEan = "400638133393";

// Column order must match the member order of LabelField, which load_fields fills by aggregate
// initialisation; italic is not selected because LabelField has no member for it.
constexpr const char* kSelectFields =
    "SELECT field_type, source, text_template, x, y, width, height, max_length, bold, visible "
    "FROM printing_template_field WHERE template_id = ? AND company_id = ? ORDER BY ordine, id";
// Only the template id is filtered here, so the count includes every field row stored under that
// id.
constexpr const char* kCountFields = "SELECT COUNT(*) FROM printing_template_field WHERE template_id = ?";

using body::text_of;

std::shared_ptr<Collection> template_collection() {
  auto c = std::make_shared<Collection>();
  c->path = "/printing/templates";
  c->table = "printing_label_template";
  c->permission = "printing.labeltemplate";
  c->app = "printing";
  c->model = "LabelTemplate";
  c->label_field = "nome";
  c->fields = {Field::text("nome", "Nome").mark_required().mark_searchable().mark_sortable().with_max_length(100),
               Field::text("source_kind", "Oggetto").mark_create_only().with_max_length(40)};
  c->default_sort = {"nome"};
  c->routes.get = false;  // the detail has a shape of its own
  // The check runs only on create, since before is set on updates; source_kind is create-only, so
  // after creation it cannot change and fields stay valid for it.
  c->validate = [](RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
    if (before) return;
    const auto& registry = ctx.services().label_sources;
    // Without a kind, the first one the editor offers.
    if (text_of(values["source_kind"]).empty()) values["source_kind"] = sources(registry).front().first;
    // source_fields returns an empty optional for a kind the registry does not know, which is how
    // an unknown kind is detected.
    if (!source_fields(registry, text_of(values["source_kind"])))
      throw ApiError::validation("source_kind", "Tipo di oggetto sconosciuto: " + text_of(values["source_kind"]) + ".");
  };
  return c;
}

// Fields belong to their template: they are edited with its permission and go with it.
std::shared_ptr<Collection> field_collection(std::shared_ptr<const Collection> templates) {
  auto c = std::make_shared<Collection>();
  c->parent = templates;
  c->parent_column = "template_id";
  c->segment = "fields";
  c->path = "/printing/templates/fields";
  c->table = "printing_template_field";
  c->permission = "printing.labeltemplate";
  c->app = "printing";
  c->model = "LabelTemplateField";
  c->label_field = "source";
  c->fields = {
      Field::integer("template_id", "Modello").mark_read_only(),
      Field::integer("ordine", "Ordine").mark_sortable(),
      Field::text("field_type", "Tipo").with_default("TEXT").with_max_length(20),
      Field::text("source", "Sorgente").with_default("code").with_max_length(40),
      Field::text("text_template", "Testo").with_max_length(kMaxPrinted),
      Field::integer("x", "X").with_default(40),
      Field::integer("y", "Y").with_default(10),
      Field::integer("width", "Larghezza").with_default(24),
      Field::integer("height", "Altezza").with_default(24),
      Field::integer("max_length", "Max").with_default(20),
      Field::boolean("bold", "Grassetto"),
      Field::boolean("italic", "Corsivo"),
      Field::boolean("visible", "Visibile").with_default(true),
  };
  c->default_sort = {"ordine"};
  // With no update route, moving or changing a field means deleting it and creating it again,
  // which reruns this validation.
  c->routes.update = false;  // a field is replaced, not edited
  c->validate = [](RequestContext& ctx, json::object& values, const json::object*, const json::object&) {
    std::int64_t template_id = values["template_id"].as_int64();
    // The template is looked up with the company id, so fields can only be added to the caller's
    // own company's templates; an unknown or foreign id gives a not-found error.
    auto t = ctx.db().query("SELECT source_kind FROM printing_label_template WHERE id = ? AND company_id = ?",
                            {template_id, ctx.company_id()});
    if (t.empty()) throw ApiError::not_found("Modello etichetta non trovato.");
    std::string type = text_of(values["field_type"]), source = text_of(values["source"]);
    if (!listed(field_types(), type)) throw ApiError::validation("field_type", "Tipo di campo sconosciuto: " + type + ".");
    // A kind with no registered fields leaves the list empty, and then only the "template" source
    // passes the check below.
    auto names = source_fields(ctx.services().label_sources, t.first().text(0)).value_or(std::vector<std::string>{});
    if (source != "template" && std::find(names.begin(), names.end(), source) == names.end())
      throw ApiError::validation("source", "Sorgente sconosciuta per questo modello: " + source + ".");
    struct Range {
      const char* field;
      std::int64_t low, high;
    };
    // width and height are capped at three digits for SBPL barcode heights, and max_length at the
    // longest text a field may print; x and y only need to fit the dot range.
    for (const Range& r : {Range{"x", 0, kMaxDots}, Range{"y", 0, kMaxDots}, Range{"width", 1, kMaxSize},
                           Range{"height", 1, kMaxSize}, Range{"max_length", 1, kMaxPrinted}}) {
      std::int64_t v = values[r.field].as_int64();
      if (v < r.low || v > r.high)
        throw ApiError::validation(r.field, std::string("Il valore di \"") + r.field + "\" va da " +
                                                std::to_string(r.low) + " a " + std::to_string(r.high) + ".");
    }
    // A missing or non-positive ordine puts the field last. For example, with three fields already
    // stored, the new one gets 4. After a deletion a number can repeat, and field queries then
    // order the ties by id.
    if (values["ordine"].is_null() || values["ordine"].as_int64() < 1)
      values["ordine"] = ctx.db().query(kCountFields, {template_id}).first().integer(0) + 1;
  };
  return c;
}

json::object template_detail(RequestContext& ctx, const Collection& templates, std::int64_t id) {
  auto t = resource::find_record(ctx, templates, id);
  if (!t) throw ApiError::not_found("Modello etichetta non trovato.");
  json::array fields;
  ctx.db().each(
      "SELECT id, ordine, field_type, source, text_template, x, y, width, height, max_length, bold, italic, visible "
      "FROM printing_template_field WHERE template_id = ? AND company_id = ? ORDER BY ordine, id",
      {id, ctx.company_id()}, [&](const db::RowView& r) {
        // Every column comes back as text, so numbers are parsed with stoll and flags accept the
        // spellings "1", "t" and "true" for a true value.
        auto num = [&](std::size_t i) { return std::stoll(std::string(r.text(i))); };
        auto flag = [&](std::size_t i) { return r.text(i) == "1" || r.text(i) == "t" || r.text(i) == "true"; };
        fields.push_back(json::object{{"id", num(0)},          {"ordine", num(1)},      {"field_type", r.text(2)},
                                      {"source", r.text(3)},   {"text_template", r.text(4)}, {"x", num(5)},
                                      {"y", num(6)},           {"width", num(7)},       {"height", num(8)},
                                      {"max_length", num(9)},  {"bold", flag(10)},      {"italic", flag(11)},
                                      {"visible", flag(12)}});
      });
  // The preview is rendered from a separate copy of the fields, so the sample EAN does not reach
  // the listed fields.
  auto preview = load_fields(ctx, id);
  for (auto& f : preview)
    if (f.field_type == "EAN13") f.source = "template", f.text_template = kSampleEan;
  std::string source_kind = text_of(t->at("source_kind")), nome = text_of(t->at("nome"));
  return json::object{
      {"template", json::object{{"id", id}, {"nome", nome}, {"source_kind", source_kind}, {"version", t->at("version")}}},
      {"fields", std::move(fields)},
      {"preview_zpl", render_label(Language::kZpl, preview, sample_values(ctx.services().label_sources, source_kind, nome),
                                   LabelSettings{})}};
}

}  // namespace

// Only rows of the caller's company are read, in ordine then id order, which is the order the
// fields are printed in.
std::vector<LabelField> load_fields(RequestContext& ctx, std::int64_t template_id) {
  std::vector<LabelField> out;
  auto rows = ctx.db().query(kSelectFields, {template_id, ctx.company_id()});
  for (const auto& r : rows.rows)
    out.push_back(LabelField{r.text(0), r.text(1), r.text(2), r.integer(3), r.integer(4), r.integer(5), r.integer(6),
                             r.integer(7), r.boolean(8), r.boolean(9)});
  return out;
}

void register_template_routes(Router& router) {
  auto templates = template_collection();
  // A plain pointer: the collection holding a copy of its own owner would never be freed.
  const Collection* self = templates.get();
  // present shows a template through the same detail as the GET route, so generic replies carry
  // its fields and preview too.
  templates->present = [self](RequestContext& ctx, const json::object& record) -> json::value {
    return template_detail(ctx, *self, record.at("id").as_int64());
  };
  resource::register_collection(router, templates);
  // The field collection keeps a shared pointer to the templates collection as its parent, so
  // templates outlives the fields collection it is registered with.
  resource::register_collection(router, field_collection(templates));
  router.add("GET", "/printing/templates/{id}", Access::permission_code("printing.labeltemplate.read"),
             [templates](RequestContext& ctx) { return json_reply(template_detail(ctx, *templates, ctx.id_param())); });
}

}  // namespace keldra::printing
