// Preventive schedules: what work orders to generate (type, title, priority, template components
// and operations) for one asset, and when: by calendar frequency, by a meter's interval, or by
// whichever comes first. The generation itself is in generation.cpp.
#include <boost/json.hpp>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/scheduler.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/asset/registry.hpp"
#include "modules/maintenance/maintenance.hpp"
#include "modules/warehouse/warehouse.hpp"
#include "modules/workorder/workorder.hpp"
#include "request/context.hpp"
#include "resource/values.hpp"

namespace keldra::maintenance {
namespace {

namespace json = boost::json;
using resource::Field;
using resource::FieldType;
using warehouse::decimal_in;
using warehouse::text_of;
using workorder::current;

// A double click or a retry of "Genera ora" within this long gets the work order the first made.
constexpr std::int64_t kRepeatWindowMs = 10'000;

// A code counts as known when workorder::label translates it, that is returns something other than
// the code itself.
bool known_code(std::string_view group, std::string_view code) { return workorder::label(group, code) != code; }

// The effective value of a code field, sent or stored; null, a non-string or an empty string gives
// the fallback, so "" for the type means MAINTENANCE.
std::string code_or(const json::object& values, const json::object* before, const char* field, const char* fallback) {
  const auto& v = current(values, before, field);
  return v.is_string() && !v.as_string().empty() ? std::string(v.as_string()) : fallback;
}

// True when the field is sent and either the record is new or the value differs from the stored
// one; a field not sent never counts as changed.
bool changed(const json::object& values, const json::object* before, const char* field) {
  auto it = values.find(field);
  if (it == values.end()) return false;
  return !before || before->at(field) != it->value();
}

// before is null on creation and holds the stored record on update; each effective code is checked
// and then written back, so later steps and the stored row always see a definite value.
void validate(RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
  for (const char* f : {"name", "title"}) {
    const auto& v = current(values, before, f);
    if (!v.is_string() || v.as_string().find_first_not_of(" \t\r\n") == json::string::npos)
      throw ApiError::validation(f, f == std::string_view("name") ? "Il nome è obbligatorio."
                                                                  : "Il titolo dei WorkOrder generati è obbligatorio.");
  }
  // Each check works on the effective value, so an update that sends nothing still has its stored
  // codes checked against the current lists.
  std::string type = code_or(values, before, "workorder_type", "MAINTENANCE");
  if (!known_code("type", type))
    throw ApiError::validation("workorder_type",
                               "Tipo di WorkOrder non valido: PRODUCTION, MAINTENANCE, SERVIZI o PROGETTI.");
  values["workorder_type"] = type;
  // A maintenance schedule gets PREVENTIVE when no maintenance type is given; for any other type
  // the maintenance type is cleared even if sent.
  if (type == "MAINTENANCE") {
    std::string mt = code_or(values, before, "maintenance_type", "PREVENTIVE");
    if (!known_code("maint", mt)) throw ApiError::validation("maintenance_type", "Tipo di manutenzione non valido.");
    values["maintenance_type"] = mt;
  } else {
    values["maintenance_type"] = nullptr;
  }
  if (!known_code("priority", code_or(values, before, "priority", "MEDIUM")))
    throw ApiError::validation("priority", "Priorità non valida: LOW, MEDIUM, HIGH o URGENT.");
  std::string trigger = code_or(values, before, "trigger_kind", "TIME");
  if (trigger != "TIME" && trigger != "METER" && trigger != "BOTH")
    throw ApiError::validation("trigger_kind", "Attivazione non valida: TIME, METER o BOTH.");
  values["trigger_kind"] = trigger;
  std::string frequency = code_or(values, before, "frequency", "MONTHLY");
  // The parsed frequency f is kept for computing the next execution at the end.
  auto f = scheduler::frequency_of(frequency);
  if (!f) throw ApiError::validation("frequency", "Frequenza non valida.");
  values["frequency"] = frequency;
  // An empty start date means today, and that date is stored, so the series always has a concrete
  // start.
  std::string start = code_or(values, before, "start_date", "");
  if (start.empty()) start = scheduler::today();
  if (!scheduler::valid_date(start))
    throw ApiError::validation("start_date", "La prima esecuzione non è una data valida.");
  values["start_date"] = start;
  // A contract cannot be set: any non-null contract_id, sent or stored, is refused.
  if (!current(values, before, "contract_id").is_null())
    throw ApiError::validation("contract_id", "I contratti non sono ancora disponibili: lasciare vuoto il contratto.");

  // The asset of the work orders: an equipment for maintenance, as for any maintenance work order.
  const auto& asset = current(values, before, "asset_id");
  // The asset is required even though the field is nullable, so every schedule names one.
  if (!asset.is_int64())
    throw ApiError::validation("asset_id", "Scegliere la functional location (asset) dei WorkOrder generati.");
  // The asset is looked up and its copies refreshed only when the asset or the type changes, so
  // switching to MAINTENANCE checks the stored asset against the EQP rule as well.
  if (changed(values, before, "asset_id") || changed(values, before, "workorder_type")) {
    auto row = asset::load_asset_row(ctx, asset.as_int64());
    if (!row) throw ApiError::validation("asset_id", "Asset non trovato.");
    if (type == "MAINTENANCE" && row->type != "EQP")
      throw ApiError::validation("asset_id", "Un WorkOrder di manutenzione si apre su un equipment (EQP).");
    values["asset_code"] = row->code_text;
    values["asset_description"] = row->code_description;
  }

  // A time-only schedule drops any meter, so meter_id is null exactly when the trigger is TIME.
  if (trigger == "TIME") {
    values["meter_id"] = nullptr;
  } else {
    const auto& meter = current(values, before, "meter_id");
    if (!meter.is_int64()) throw ApiError::validation("meter_id", "Scegliere il contatore dell'asset.");
    // The meter must be of the caller's company and attached to the same asset as the schedule.
    auto m = ctx.db().query("SELECT asset_id, current_value FROM workorder_meter WHERE id = ? AND company_id = ?",
                            {meter.as_int64(), ctx.company_id()});
    if (m.empty()) throw ApiError::validation("meter_id", "Contatore non trovato.");
    if (m.first().integer(0) != asset.as_int64())
      throw ApiError::validation("meter_id", "Il contatore non è dell'asset della programmazione.");
    // METER and BOTH need a positive interval: 0, a negative value or a missing one is refused.
    auto interval = decimal_in(current(values, before, "meter_interval"));
    if (!interval || *interval <= Decimal())
      throw ApiError::validation("meter_interval",
                                 "Indicare ogni quante unità del contatore generare (maggiore di zero).");
    // A new count starts from where the meter stands now.
    if (!before || before->at("meter_id") != meter || before->at("trigger_kind") == "TIME")
      values["meter_last_value"] = Decimal::from_db(m.first().text(1)).value_or(Decimal()).to_string();
  }
  // Only values sent are checked, so the defaults of 0 pass; a meter schedule's interval is
  // already held above zero.
  for (const char* field : {"meter_interval", "meter_warning"})
    if (auto it = values.find(field); it != values.end())
      if (auto d = decimal_in(it->value()); d && *d < Decimal())
        throw ApiError::validation(field, "Il valore non può essere negativo.");

  // The next date follows the series; a changed series starts again after the last run.
  if (!before) {
    // A new schedule's first execution is its start date and it has generated nothing yet.
    values["next_execution"] = start;
    values["generated_count"] = 0;
  } else if (before->at("start_date") != values.at("start_date") || before->at("frequency") != values.at("frequency")) {
    // Both values were just written back above, so the lookups here find them; changing start or
    // frequency after a run places the next date after the last one in the new series, and a
    // schedule that never ran starts again at its start.
    const auto& last = before->at("last_execution");
    values["next_execution"] = last.is_string() ? scheduler::next_after(start, *f, last.as_string()) : start;
  }
}

json::object detail(RequestContext& ctx, const Collections& m, std::int64_t id) {
  // A schedule not found gives 404.
  auto schedule = resource::find_record(ctx, *m.schedules, id);
  if (!schedule) throw ApiError::not_found("Programmazione non trovata.");
  json::array components, services, generated;
  for (auto& c : resource::find_children(ctx, *m.schedule_components, id)) components.push_back(std::move(c));
  for (auto& s : resource::find_children(ctx, *m.schedule_services, id)) services.push_back(std::move(s));
  // The generated work orders, newest generation first, each with the trigger that made it.
  ctx.db().each(
      "SELECT w.id, w.number, w.title, w.status, w.request_date, g.trigger_kind FROM workorder_schedule_generation g "
      "JOIN workorder_workorder w ON w.id = g.workorder_id WHERE g.schedule_id = ? AND g.company_id = ? ORDER BY g.id "
      "DESC",
      {id, ctx.company_id()}, [&](const db::RowView& r) {
        generated.push_back({{"id", r.integer(0)},
                             {"number", r.text(1)},
                             {"title", r.text(2)},
                             {"status", r.text(3)},
                             {"request_date", r.text(4)},
                             {"trigger", r.text(5)}});
      });
  // The same "schedule" key as the collection's present, so single reads have one shape.
  return {{"schedule", std::move(*schedule)},
          {"components", std::move(components)},
          {"services", std::move(services)},
          {"generated", std::move(generated)}};
}

// "Genera ora": a second click within the repeat window answers the work order just made
// instead of a second one.
json::value execute(RequestContext& ctx, const Collection& schedules, std::int64_t id) {
  // An inactive schedule refuses manual generation.
  auto s = lock_schedule(ctx, id);
  if (!s.at("is_active").as_bool()) throw ApiError::conflict("La programmazione è disattivata: non genera WorkOrder.");
  Generated g = [&] {
    // The newest MANUAL generation with the schedule's last_manual_at; the repeat window is
    // measured from that timestamp.
    auto last = ctx.db().query(
        "SELECT s.last_manual_at, w.id, w.number FROM workorder_schedule s JOIN workorder_schedule_generation g ON "
        "g.schedule_id = s.id AND g.trigger_kind = 'MANUAL' JOIN workorder_workorder w ON w.id = g.workorder_id "
        "WHERE s.id = ? ORDER BY g.id DESC LIMIT 1",
        {id});
    if (!last.empty()) {
      auto at = parse_utc_iso(last.first().text(0));
      // Within the window the earlier work order is answered, say a click 4000 ms after the last;
      // at 10000 ms or more, or when the timestamp cannot be parsed, a new work order is
      // generated.
      if (at && now_unix_millis() - *at < kRepeatWindowMs)
        return Generated{last.first().integer(1), last.first().text(2)};
    }
    return generate(ctx, id, Trigger::kManual);
  }();
  // Both cases answer in the same shape: a one-element list of numbers, the work order and the
  // schedule as it now stands.
  return json::object{{"generated", json::array{json::value(g.number)}},
                      {"workorder", {{"id", g.id}, {"number", g.number}}},
                      {"schedule", *resource::find_record(ctx, schedules, id)}};
}

}  // namespace

std::shared_ptr<Collection> schedule_collection() {
  auto c = std::make_shared<Collection>();
  c->path = "/workorder/schedules";
  c->table = "workorder_schedule";
  c->permission = "workorder.schedule";
  c->app = "workorder";
  c->model = "MaintenanceSchedule";
  c->label_field = "name";
  // Shorthand for a text field the client cannot write, filled by validate.
  auto ro_text = [](const char* name, const char* label) { return Field::text(name, label).mark_read_only(); };
  c->fields = {
      Field::text("name", "Nome").mark_required().mark_searchable().with_max_length(200),
      Field::text("description", "Note").with_max_length(20000),
      Field::boolean("is_active", "Attiva").with_default(true).mark_filterable(),
      Field::text("trigger_kind", "Attivazione").with_default("TIME").mark_filterable().with_max_length(10),
      Field::text("frequency", "Frequenza").with_default("MONTHLY").with_max_length(20),
      Field::date("start_date", "Prima esecuzione"),
      Field::integer("meter_id", "Contatore")
          .mark_nullable()
          .mark_filterable()
          .references("workorder_meter", "Il contatore guida {n} programmazioni: toglierlo da quelle prima.")
          .when_not_found("Contatore non trovato."),
      Field::decimal("meter_interval", "Intervallo del contatore").with_default("0"),
      Field::decimal("meter_warning", "Preavviso").with_default("0"),
      Field::decimal("meter_last_value", "Valore del contatore all'ultima generazione").mark_read_only(),
      Field::integer("asset_id", "Functional location")
          .mark_nullable()
          .mark_filterable()
          .references("asset_asset", "L'asset ha {n} programmazioni di manutenzione.")
          .when_not_found("Asset non trovato."),
      ro_text("asset_code", "Codice asset").mark_searchable(),
      ro_text("asset_description", "Descrizione asset"),
      Field::text("workorder_type", "Tipo WorkOrder").with_default("MAINTENANCE").with_max_length(20),
      Field::text("maintenance_type", "Tipo di manutenzione").mark_nullable().with_max_length(20),
      Field::text("title", "Titolo dei WorkOrder generati").mark_required().mark_searchable().with_max_length(300),
      Field::text("workorder_description", "Descrizione dei WorkOrder generati").with_max_length(20000),
      Field::text("priority", "Priorità").with_default("MEDIUM").with_max_length(20),
      Field::integer("contract_id", "Contratto").mark_nullable(),
      Field::computed_from("contract_number", "Contratto", FieldType::kText, "CAST(NULL AS TEXT)"),
      Field::computed_from("contract_title", "Contratto", FieldType::kText, "CAST(NULL AS TEXT)"),
      Field::date("next_execution", "Prossima esecuzione").mark_read_only(),
      Field::date("last_execution", "Ultima esecuzione").mark_read_only().mark_nullable(),
      Field::integer("generated_count", "WorkOrder generati").mark_read_only(),
  };
  c->default_sort = {"-id"};
  c->validate = validate;
  // The work orders already generated stay; the record of which schedule made them goes.
  c->before_delete = [](RequestContext& ctx, const json::object& record) {
    ctx.db().query("DELETE FROM workorder_schedule_generation WHERE schedule_id = ? AND company_id = ?",
                   {record.at("id").as_int64(), ctx.company_id()});
  };
  // Single records are presented under "schedule", the same key detail uses.
  c->present = [](RequestContext&, const json::object& record) { return json::value{{"schedule", record}}; };
  // The collection's own GET of one record is off; register_schedule_routes serves that path with
  // the detail view.
  c->routes.get = false;
  // The action keeps a plain pointer to its collection; the collection owns the action, so the
  // pointer lives exactly as long as the lambda.
  const Collection* self = c.get();
  // Generating needs the right to create work orders, not a schedule permission.
  c->actions = {{"execute", "workorder.workorder.create",
                 [self](RequestContext& ctx, const json::object& schedule, const json::object&) {
                   // The schedule passed in identifies the record the action was called on.
                   return execute(ctx, *self, schedule.at("id").as_int64());
                 }}};
  return c;
}

std::shared_ptr<Collection> schedule_component_collection(std::shared_ptr<const Collection> schedules) {
  auto c = std::make_shared<Collection>();
  // A child of schedules: rows are tied by schedule_id and served under the schedule's path.
  c->parent = schedules;
  c->parent_column = "schedule_id";
  c->segment = "components";
  c->path = schedules->path + "/{id}/components";
  c->table = "workorder_schedule_component";
  c->permission = "workorder.schedule";
  c->app = "workorder";
  c->model = "MaintenanceScheduleComponent";
  c->label_field = "item_name";
  // Builds a subquery reading one column of the component's warehouse item, for the computed code
  // and name.
  auto item = [](const char* expr) {
    return std::string("(SELECT ") + expr + " FROM warehouse_item i WHERE i.id = workorder_schedule_component.item_id)";
  };
  c->fields = {
      Field::integer("schedule_id", "Programmazione").mark_read_only(),
      Field::integer("item_id", "Articolo")
          .mark_required()
          .references("warehouse_item", "L'articolo è un componente di {n} programmazioni di manutenzione.")
          .when_not_found("Articolo di magazzino non trovato."),
      Field::computed_from("item_internal_code", "Codice", FieldType::kText, item("i.internal_code")),
      Field::computed_from("item_name", "Articolo", FieldType::kText, item("i.name")),
      Field::decimal("quantity", "Quantità").with_default("1"),
      Field::text("procurement", "Approvvigionamento").with_default("BUY").with_max_length(10),
  };
  c->validate = [](RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
    const auto& item = current(values, before, "item_id");
    // The item, sent or stored, must exist in the caller's company; a missing item id fails the
    // same way.
    if (!item.is_int64() ||
        ctx.db()
            .query("SELECT 1 FROM warehouse_item WHERE id = ? AND company_id = ?", {item.as_int64(), ctx.company_id()})
            .empty())
      throw ApiError::validation("item_id", "Articolo di magazzino non trovato.");
    // The quantity must be strictly positive; the default of 1 passes.
    auto quantity = decimal_in(current(values, before, "quantity"));
    if (!quantity || *quantity <= Decimal())
      throw ApiError::validation("quantity", "La quantità deve essere maggiore di zero.");
    // Procurement defaults to BUY, and only BUY or PRODUCE are stored.
    std::string procurement = code_or(values, before, "procurement", "BUY");
    if (procurement != "BUY" && procurement != "PRODUCE")
      throw ApiError::validation("procurement", "Approvvigionamento non valido: BUY o PRODUCE.");
    values["procurement"] = procurement;
  };
  return c;
}

std::shared_ptr<Collection> schedule_service_collection(std::shared_ptr<const Collection> schedules) {
  auto c = std::make_shared<Collection>();
  c->parent = schedules;
  c->parent_column = "schedule_id";
  c->segment = "services";
  c->path = schedules->path + "/{id}/services";
  c->table = "workorder_schedule_service";
  c->permission = "workorder.schedule";
  c->app = "workorder";
  c->model = "MaintenanceScheduleService";
  c->label_field = "description";
  // The operations each generated work order takes from this schedule, with their nature, cost,
  // price and supplier.
  c->fields = {
      Field::integer("schedule_id", "Programmazione").mark_read_only(),
      Field::text("description", "Descrizione").mark_required().with_max_length(500),
      Field::text("service_kind", "Natura").with_default("RENDERED").with_max_length(20),
      Field::decimal("cost", "Costo").with_default("0"),
      Field::decimal("selling_price", "Prezzo di vendita").with_default("0"),
      Field::integer("supplier_id", "Fornitore")
          .mark_nullable()
          .references("asset_resource", "La risorsa è fornitore di {n} operazioni di programmazioni."),
  };
  c->validate = [](RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
    // The nature defaults to RENDERED, and only RENDERED or PURCHASED are stored.
    std::string kind = code_or(values, before, "service_kind", "RENDERED");
    if (kind != "RENDERED" && kind != "PURCHASED")
      throw ApiError::validation("service_kind", "Natura dell'operazione non valida: RENDERED o PURCHASED.");
    values["service_kind"] = kind;
    // Each generated work order takes the operation through the work-order rules, which want the
    // supplier of a bought one: without it every generation would fail.
    if (kind == "PURCHASED" && !current(values, before, "supplier_id").is_int64())
      throw ApiError::validation("supplier_id", "Un'operazione acquistata ha un fornitore: indicarlo.");
    // A supplier, when set, must be a resource of the type code RTYPE004; rendered operations may
    // have none.
    workorder::require_resource(ctx, values, "supplier_id", "RTYPE004",
                                "Il fornitore scelto non è una risorsa di tipo Supplier.");
    // Cost and selling price are checked on their effective values, so a stored negative value is
    // also refused on update.
    for (const char* field : {"cost", "selling_price"})
      if (auto d = decimal_in(current(values, before, field)); d && *d < Decimal())
        throw ApiError::validation(field, "Il valore non può essere negativo.");
  };
  return c;
}

void register_schedule_routes(Router& router, const Collections& m) {
  // Serves the schedule with its components, operations and generated work orders in one reply,
  // under the schedule read permission.
  router.add("GET", "/workorder/schedules/{id}", Access::permission_code("workorder.schedule.read"),
             [m](RequestContext& ctx) { return json_reply(detail(ctx, m, ctx.id_param())); });
}

}  // namespace keldra::maintenance
