// Work orders: the record, its numbering, its life cycle and added statuses, the list with its
// status filters, and the detail with totals, allowed steps, lines, shortages and follow-ups.
#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <map>
#include <stdexcept>

#include "core/added_status_filter.hpp"
#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "core/numbering.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/asset/registry.hpp"
#include "modules/warehouse/warehouse.hpp"
#include "modules/workorder/workorder.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/actions.hpp"
#include "resource/values.hpp"

namespace keldra::workorder {
namespace {

namespace json = boost::json;
using resource::Field;
using resource::FieldType;

// One entry of a choice list: its group, the stored code and the label shown for it.
struct Code {
  const char* group;
  const char* code;
  const char* label;
};
// Every code of the module with its Italian label, in the order lists offer them.
const Code kCodes[] = {
    {"status", "DRAFT", "Bozza"},
    {"status", "PLANNED", "Pianificato"},
    {"status", "IN_EXECUTION", "Esecuzione"},
    {"status", "COMPLETED", "Completato"},
    {"extra", "BLOCKED", "Bloccato"},
    {"extra", "SHIPPING", "Spedizione"},
    {"extra", "DELIVERED", "Consegnato"},
    {"extra", "CANCELLED", "Annullato"},
    {"extra", "DELETED", "Eliminato"},
    {"type", "PRODUCTION", "Produzione"},
    {"type", "MAINTENANCE", "Manutenzione"},
    {"type", "SERVIZI", "Servizi"},
    {"type", "PROGETTI", "Progetti"},
    {"priority", "LOW", "Bassa"},
    {"priority", "MEDIUM", "Media"},
    {"priority", "HIGH", "Alta"},
    {"priority", "URGENT", "Urgente"},
    {"maint", "PREVENTIVE", "Preventiva"},
    {"maint", "CORRECTIVE", "Correttiva"},
    // Offered by the choices for the requests and schedules that the maintenance module answers.
    {"reqstatus", "OPEN", "Aperta"},
    {"reqstatus", "CONVERTED", "Trasformata in WorkOrder"},
    {"reqstatus", "REJECTED", "Rifiutata"},
    {"frequency", "DAILY", "Giornaliera"},
    {"frequency", "WEEKLY", "Settimanale"},
    {"frequency", "MONTHLY", "Mensile"},
    {"frequency", "QUARTERLY", "Trimestrale"},
    {"frequency", "SEMI_ANNUAL", "Semestrale"},
    {"frequency", "ANNUAL", "Annuale"},
    {"frequency", "BIENNIAL", "Biennale"},
};
// The number code of each type: its work orders are numbered "WO#{n}-{year}-{seq}".
const std::map<std::string, int> kTypeNumbers = {
    {"PRODUCTION", 1}, {"MAINTENANCE", 2}, {"SERVIZI", 3}, {"PROGETTI", 4}};

// Linear scan of kCodes comparing text, not pointers, since the group is compared as a
// string_view.
bool known(std::string_view group, std::string_view code) {
  return std::any_of(std::begin(kCodes), std::end(kCodes),
                     [&](const Code& c) { return c.group == group && c.code == code; });
}

// Builds [code, label] pairs of one group in table order, the form the choices endpoint sends.
json::array pairs(std::string_view group) {
  json::array out;
  for (const auto& c : kCodes)
    if (c.group == group) out.push_back(json::array{c.code, c.label});
  return out;
}

using body::text_of;

// What the record's added statuses say about it, as the engine reads them.
bool has_added(const json::object& record, std::string_view code) {
  // A missing or non-array field means no added status, and non-string entries are skipped.
  auto it = record.find("extra_statuses");
  if (it == record.end() || !it->value().is_array()) return false;
  for (const auto& c : it->value().as_array())
    if (c.is_string() && c.as_string() == code) return true;
  return false;
}

// "WBS#" and dot-separated segments of letters and digits: "WBS#001212.001.002.01".
bool valid_wbs(std::string_view w) {
  // Rejects a bare "WBS#" and anything without the prefix. The body can't start or end with a dot
  // or hold two dots in a row: "WBS#.1", "WBS#1." and "WBS#1..2" all fail.
  if (!w.starts_with("WBS#") || w.size() == 4) return false;
  std::string_view body = w.substr(4);
  if (body.front() == '.' || body.back() == '.') return false;
  char last = 0;
  for (char ch : body) {
    if (ch == '.' && last == '.') return false;
    // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
    if (ch != '.' && !std::isalnum(static_cast<unsigned char>(ch))) return false;
    last = ch;
  }
  return true;
}

// The asset's copies on the work order, read where the asset stands now.
void copy_asset(RequestContext& ctx, json::object& values, std::int64_t asset_id, const std::string& type) {
  // Validation errors are reported on asset_location_id so that the form marks that field.
  auto row = asset::load_asset_row(ctx, asset_id);
  if (!row) throw ApiError::validation("asset_location_id", "Asset non trovato.");
  if (type == "MAINTENANCE" && row->type != "EQP")
    throw ApiError::validation("asset_location_id", "Un WorkOrder di manutenzione si apre su un equipment (EQP).");
  // Each position is built on the previous one, so after the loop pos holds the last element's
  // accumulated full code and cost centre.
  auto chain = asset::load_chain(ctx, asset_id);
  asset::Position pos;
  for (std::size_t i = 0; i < chain.size(); ++i) pos = asset::position_of(chain[i], i ? &pos : nullptr);
  values["asset_code"] = row->code_text;
  values["asset_description"] = row->code_description;
  // When the chain yields no full code, the asset's own code stands in as its functional location.
  values["asset_functional_location"] = pos.full_code.empty() ? row->code_text : pos.full_code;
  values["asset_cost_centre_code"] = pos.cost_centre;
}

// Keeps what follows the first '#', or the whole text when there is none. For example, "X#001.002"
// gives "WBS#001.002". The result isn't checked by valid_wbs.
std::string derived_wbs(const std::string& functional_location) {
  auto hash = functional_location.find('#');
  return "WBS#" + (hash == std::string::npos ? functional_location : functional_location.substr(hash + 1));
}

// On edit the type comes from the stored record, because the field is create-only. On create it
// comes from the body.
void validate(RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
  std::string type = before ? text_of(*before, "workorder_type") : text_of(values, "workorder_type");
  if (!before) {
    if (!known("type", type))
      throw ApiError::validation("workorder_type",
                                 "Tipo di WorkOrder non valido: PRODUCTION, MAINTENANCE, SERVIZI o PROGETTI.");
    // The sequence is keyed by company, type and local year, so each type counts separately.
    // kTypeNumbers.at can't throw here, because known() has already accepted the type.
    int year = std::stoi(local_date(now_unix_millis()).substr(0, 4));
    std::int64_t n = numbering::next(ctx.db(), ctx.company_id(), "workorder." + type, year);
    values["number"] = numbering::format("WO#" + std::to_string(kTypeNumbers.at(type)) + "-{year}-{nnnnn}", year, n);
    // These overwrite whatever the body sent: a new work order starts in DRAFT with no added
    // statuses and is requested now.
    values["status"] = "DRAFT";
    values["request_date"] = now_utc_iso();
    values["extra_statuses"] = json::array{};
    values["extra_status_notes"] = json::object{};
  } else {
    // The engine's rules for edits: nothing changes on a frozen or completed work order.
    if (has_added(*before, "CANCELLED") || has_added(*before, "DELETED"))
      throw ApiError::conflict("Il WorkOrder è annullato o eliminato: non è modificabile.");
    if (text_of(*before, "status") == "COMPLETED")
      throw ApiError::conflict("Un WorkOrder completato non è modificabile.");
    // Only a real change of priority is refused. Resending the stored value passes in any editable
    // status.
    if (values.contains("priority") && values.at("priority") != before->at("priority") &&
        text_of(*before, "status") != "DRAFT" && text_of(*before, "status") != "PLANNED")
      throw ApiError::conflict("La priorità si cambia solo in Bozza o Pianificato.");
  }

  // Checked whenever the body sends a priority, including the unchanged value on an edit.
  if (values.contains("priority") && !known("priority", text_of(values, "priority")))
    throw ApiError::validation("priority", "Priorità non valida: LOW, MEDIUM, HIGH o URGENT.");
  // Only maintenance work orders have a maintenance type; a new one is corrective unless told.
  if (type == "MAINTENANCE") {
    // Create always sets the maintenance type. An edit touches it only when the body sends it.
    if (values.contains("maintenance_type") || !before) {
      std::string mt = text_of(values, "maintenance_type");
      // An edit that empties it is a mistake, not a request for the default of new ones.
      if (mt.empty() && before)
        throw ApiError::validation("maintenance_type",
                                   "Il campo \"Tipo di manutenzione\" è obbligatorio: PREVENTIVE o CORRECTIVE.");
      if (mt.empty()) mt = "CORRECTIVE";
      if (!known("maint", mt)) throw ApiError::validation("maintenance_type", "Tipo di manutenzione non valido.");
      values["maintenance_type"] = mt;
    }
  } else {
    // Any other type stores null, whatever the body sent.
    values["maintenance_type"] = nullptr;
  }

  // The effective value counts, so a stored contract would also block every later edit.
  if (!current(values, before, "contract_id").is_null())
    throw ApiError::validation("contract_id", "I contratti non sono ancora disponibili: lasciare vuoto il contratto.");
  // Checked only when an integer is sent, and only within the user's company.
  if (auto it = values.find("parent_workorder_id"); it != values.end() && it->value().is_int64()) {
    if (ctx.db()
            .query("SELECT 1 FROM workorder_workorder WHERE id = ? AND company_id = ?",
                   {it->value().as_int64(), ctx.company_id()})
            .empty())
      throw ApiError::validation("parent_workorder_id", "WorkOrder di origine non trovato.");
  }
  // A new work order with no requester is requested by the user, when the user is a person.
  if (!before && current(values, before, "requested_by_id").is_null()) {
    // Matches only when the user's linked resource belongs to this company and has the person type
    // (RTYPE001). Otherwise the requester stays empty.
    auto me = ctx.db().query(
        "SELECT u.resource_id FROM users u JOIN asset_resource r ON r.id = u.resource_id AND r.company_id = ? "
        "JOIN asset_resource_type t ON t.id = r.type_id AND t.type_id = 'RTYPE001' WHERE u.id = ?",
        {ctx.company_id(), ctx.user().id});
    if (!me.empty()) values["requested_by_id"] = me.first().integer(0);
  }
  // Only fields the body sends as integers are checked. Stored values and nulls pass.
  for (const char* f : {"requested_by_id", "planned_by_id", "executed_by_id", "closed_by_id"})
    require_resource(ctx, values, f, "RTYPE001", "La persona scelta non è una risorsa di tipo Persona.");

  // The asset copies and wbs_code are recomputed only when the body sends the asset or the WBS.
  // copy_asset writes asset_functional_location into values, so the derivation below sees the new
  // location.
  if (values.contains("asset_location_id") || values.contains("wbs")) {
    const auto& asset = current(values, before, "asset_location_id");
    if (asset.is_int64()) copy_asset(ctx, values, asset.as_int64(), type);
    // Values the body left out are the record's; on create there is no record (an empty text).
    auto now_text = [&](std::string_view f) {
      const auto& v = current(values, before, f);
      return v.is_string() ? std::string(v.as_string()) : std::string();
    };
    // An explicit WBS must be valid and is used as is. When it is empty, the code is derived from
    // the functional location: location "A#1.2" gives "WBS#1.2".
    std::string wbs = now_text("wbs");
    if (!wbs.empty() && !valid_wbs(wbs))
      throw ApiError::validation("wbs",
                                 "WBS non valida: \"WBS#\" seguito da segmenti separati da punti (WBS#001212.001).");
    std::string location = now_text("asset_functional_location");
    values["wbs_code"] = wbs.empty() ? derived_wbs(location) : wbs;
  }
  // Values sent as text are parsed here, and one that can't be parsed counts as zero and passes.
  for (const char* f : {"planned_downtime", "actual_downtime"})
    if (auto it = values.find(f); it != values.end() && it->value().is_string() &&
                                  Decimal::parse(it->value().as_string()).value_or(Decimal()) < Decimal())
      throw ApiError::validation(f, "Le ore di fermo non possono essere negative.");
}

// "— io —" and the "by" fields of the steps: the person resource the user is, when linked.
std::optional<std::int64_t> own_person(RequestContext& ctx) {
  // A user without a linked resource, or with a null one, gives nullopt.
  auto r = ctx.db().query("SELECT resource_id FROM users WHERE id = ?", {ctx.user().id});
  return r.empty() ? std::nullopt : r.first().opt_integer(0);
}

// Sets the date of a step (kept when `overwrite` is off and it is set) and who took it, when the
// user is linked to a person and nobody is named yet; the step's own audit entry records it.
void stamp(states::Caller& caller, std::int64_t id, const char* date_column, const char* by_column, bool overwrite) {
  // Column names come only from the literals passed in make_machine. Both timestamps and people
  // are written with separate UPDATEs on the same row.
  RequestContext& ctx = *caller.context;
  if (date_column)
    ctx.db().query(std::string("UPDATE workorder_workorder SET ") + date_column + " = " +
                       (overwrite ? "?" : std::string("COALESCE(") + date_column + ", ?)") + " WHERE id = ?",
                   {now_utc_iso(), id});
  // The person is set only where the column is still null, so a step never replaces someone
  // already named.
  if (auto person = own_person(ctx); person && by_column)
    ctx.db().query(
        std::string("UPDATE workorder_workorder SET ") + by_column + " = COALESCE(" + by_column + ", ?) WHERE id = ?",
        {*person, id});
}

// `lines` may be null. Completion then skips issuing the remaining stock.
states::Machine make_machine(const Collections* lines) {
  states::Machine m;
  m.table = "workorder_workorder";
  m.repr_column = "number";
  m.app = "workorder";
  m.model = "WorkOrder";
  // Main statuses in life-cycle order. CANCELLED and DELETED freeze the record.
  m.states = {"DRAFT", "PLANNED", "IN_EXECUTION", "COMPLETED"};
  m.added_statuses = {"BLOCKED", "SHIPPING", "DELIVERED", "CANCELLED", "DELETED"};
  m.freezing = {"CANCELLED", "DELETED"};
  m.reserved = {"DELETED"};
  // Main statuses and added statuses share one label function: a code with no status label is
  // looked up among the added ones.
  m.label = [](std::string_view code) {
    return label("status", code) != code ? label("status", code) : label("extra", code);
  };
  // Forward steps stamp dates and people. The two backward steps run no hook, so they leave the
  // stamped values in place. No step leaves COMPLETED.
  m.transitions = {
      {"DRAFT",
       "PLANNED",
       "",
       {},
       [](states::Caller& c, const states::Record& r) { stamp(c, r.id, nullptr, "planned_by_id", false); }},
      {"PLANNED",
       "IN_EXECUTION",
       "",
       {},
       [](states::Caller& c, const states::Record& r) {
         // The start date is kept if already set, so going back to PLANNED and forward again
         // preserves the first start.
         stamp(c, r.id, "execution_start_date", "executed_by_id", false);
       }},
      {"IN_EXECUTION",
       "COMPLETED",
       "",
       {},
       [lines](states::Caller& c, const states::Record& r) {
         // The end and closing dates are overwritten on each completion. closed_by_id is only
         // filled if it is empty.
         stamp(c, r.id, "execution_end_date", nullptr, true);
         stamp(c, r.id, "closed_date", "closed_by_id", true);
         RequestContext& ctx = *c.context;
         // The stock flag is read fresh from the row, because the hook receives only the state
         // record.
         auto w = ctx.db().query("SELECT stock_movements_enabled FROM workorder_workorder WHERE id = ?", {r.id});
         if (lines && w.first().boolean(0))
           issue_remaining(ctx, *lines->components, Owner{r.id, r.repr, "COMPLETED", true});
       }},
      {"PLANNED", "DRAFT", "", {}, {}},
      {"IN_EXECUTION", "PLANNED", "", {}, {}},
  };
  return m;
}

// Read by workorder_machine's one-time initialisation and by installed().
const Collections* g_lines = nullptr;  // set once at install, before any request

}  // namespace

// Throws not-found before anything else, so the lines, totals and steps are built only for a
// visible record.
json::object detail(RequestContext& ctx, const Collections& k, std::int64_t id) {
  auto wo = resource::find_record(ctx, *k.workorders, id);
  if (!wo) throw ApiError::not_found("WorkOrder non trovato.");
  states::Caller caller = caller_of(ctx);
  auto record = states::read(workorder_machine(), ctx.db(), ctx.company_id(), id);

  json::array components, services, shortages, followups;
  Decimal cost, selling;
  auto dec = [](const json::value& v) { return warehouse::decimal_in(v); };
  // A line costs its used quantity when that is positive, otherwise its required quantity, times
  // the line's unit cost, else the item's, else 0. For example, required 4 at 2.50 gives 10.00,
  // but with 3 used it gives 7.50.
  for (auto& c : resource::find_children(ctx, *k.components, id)) {
    Decimal required = dec(c.at("quantity_required")).value_or(Decimal());
    Decimal used = dec(c.at("quantity_used")).value_or(Decimal());
    Decimal unit = dec(c.at("unit_cost")).value_or(dec(c.at("item_unit_cost")).value_or(Decimal()));
    cost += (used > Decimal() ? used : required) * unit;
    selling += (used > Decimal() ? used : required) * dec(c.at("unit_selling_price")).value_or(Decimal());
    // Only stock items can be short: missing = required − used − stock. For example, 10 − 2 − 5
    // gives 3, so a shortage of 3 is reported, while a result of 0 or less is not reported.
    if (c.at("item_type") == "STOCK") {
      Decimal missing = required - used - dec(c.at("item_stock")).value_or(Decimal());
      if (missing > Decimal())
        shortages.push_back({{"item_internal_code", c.at("item_internal_code")},
                             {"item_name", c.at("item_name")},
                             {"missing", missing.to_double()}});
    }
    components.push_back(std::move(c));
  }
  // Operations add their own cost and selling price, with missing values counting as 0.
  for (auto& s : resource::find_children(ctx, *k.services, id)) {
    cost += dec(s.at("cost")).value_or(Decimal());
    selling += dec(s.at("selling_price")).value_or(Decimal());
    services.push_back(std::move(s));
  }
  // Follow-ups are the work orders naming this one as parent, excluding deleted ones, oldest id
  // first.
  ctx.db().each(
      "SELECT id, number, title, status, request_date FROM workorder_workorder WHERE parent_workorder_id = ? AND "
      "company_id = ? AND extra_statuses NOT LIKE '%\"DELETED\"%' ORDER BY id",
      {id, ctx.company_id()}, [&](const db::RowView& r) {
        followups.push_back({{"id", r.integer(0)},
                             {"number", r.text(1)},
                             {"title", r.text(2)},
                             {"status", r.text(3)},
                             {"request_date", r.text(4)}});
      });
  json::array transitions, added;
  // Both lists depend on the caller, so the allowed steps can differ between users.
  for (const auto& t : states::allowed_transitions(workorder_machine(), caller, record))
    transitions.push_back(json::value(t));
  for (const auto& a : states::allowed_added(workorder_machine(), caller, record)) added.push_back(json::value(a));
  // Rounding happens only here. The profit is taken from the unrounded sums and then rounded
  // itself.
  return {{"workorder", std::move(*wo)},
          {"total_cost", cost.round(2).to_double()},
          {"total_selling_price", selling.round(2).to_double()},
          {"total_profit", (selling - cost).round(2).to_double()},
          {"allowed_transitions", std::move(transitions)},
          {"allowed_extra_statuses", std::move(added)},
          {"components", std::move(components)},
          {"services", std::move(services)},
          {"stock_shortages", std::move(shortages)},
          {"followups", std::move(followups)}};
}

namespace {

// Lists hide deleted work orders unless asked for them; `NONE` asks for those without any flag.
void list_conditions(RequestContext& ctx, std::string& sql, db::Params& params) {
  // Built once. Only known added-status codes are accepted, and DELETED is hidden unless the query
  // asks for it.
  static const states::AddedStatusFilter filter{
      "workorder_workorder", [](const std::string& code) { return known("extra", code); }, {"DELETED"}};
  states::add_added_status_conditions(filter, ctx.query_list("extra_status"), ctx.query_list("exclude_extra_status"),
                                      sql, params);
}

std::optional<std::int64_t> version_in(const json::object& body) { return body::version_of(body); }

// Up to 5000 characters, kept untrimmed.
std::string note_in(const json::object& body) {
  return body::checked_text(body, "note", {.label = "Nota", .max = 5000, .trim = false});
}

}  // namespace

// A field present in the body wins even when it is null, so sending null clears it. A field
// missing from both gives a shared static null.
const json::value& current(const json::object& values, const json::object* before, std::string_view field) {
  static const json::value null;
  if (auto it = values.find(field); it != values.end()) return it->value();
  if (before)
    if (auto it = before->find(field); it != before->end()) return it->value();
  return null;
}

// Unknown codes come back unchanged, so stored data with a retired code still prints.
std::string label(std::string_view group, std::string_view code) {
  for (const auto& c : kCodes)
    if (c.group == group && c.code == code) return c.label;
  return std::string(code);
}

// Throws if called before register_workorder_routes has stored the collections.
const Collections& installed() {
  if (!g_lines) throw std::logic_error("the work-order module is not installed");
  return *g_lines;
}

// The machine is built on the first call with whatever g_lines holds then. That is why
// register_workorder_routes calls this right after setting g_lines.
const states::Machine& workorder_machine() {
  static const states::Machine m = make_machine(g_lines);
  return m;
}

states::Caller caller_of(RequestContext& ctx) { return resource::request_caller(ctx); }

// Frozen records are refused by require_not_frozen and completed ones with a 409. The stock flag
// is returned so that line changes know whether to move stock.
Owner editable_owner(RequestContext& ctx, std::int64_t workorder_id) {
  states::Caller caller = caller_of(ctx);
  auto r = states::load(workorder_machine(), caller, workorder_id);
  states::require_not_frozen(workorder_machine(), r, "Il WorkOrder");
  if (r.status == "COMPLETED") throw ApiError::conflict("Un WorkOrder completato non è modificabile.");
  auto w = ctx.db().query("SELECT stock_movements_enabled FROM workorder_workorder WHERE id = ?", {workorder_id});
  return Owner{workorder_id, r.repr, r.status, w.first().boolean(0)};
}

void require_resource(RequestContext& ctx, const json::object& values, const char* field, const char* type,
                      const char* what) {
  // A missing field, or one that isn't an integer, isn't checked here.
  auto it = values.find(field);
  if (it == values.end() || !it->value().is_int64()) return;
  auto r = ctx.db().query(
      "SELECT t.type_id FROM asset_resource r JOIN asset_resource_type t ON t.id = r.type_id WHERE r.id = ? AND "
      "r.company_id = ?",
      {it->value().as_int64(), ctx.company_id()});
  // Fails when the resource is missing, belongs to another company, or has a different type.
  if (r.empty() || r.first().text(0) != type) throw ApiError::validation(field, what);
}

std::shared_ptr<Collection> workorder_collection() {
  auto c = std::make_shared<Collection>();
  c->path = "/workorder/workorders";
  c->table = "workorder_workorder";
  c->permission = "workorder.workorder";
  c->app = "workorder";
  c->model = "WorkOrder";
  c->label_field = "number";
  // A text field bodies can't write; validate and copy_asset fill these.
  auto ro_text = [](const char* name, const char* label) { return Field::text(name, label).mark_read_only(); };
  c->fields = {
      ro_text("number", "Numero").mark_searchable().mark_sortable(),
      Field::text("title", "Titolo").mark_required().mark_searchable().with_max_length(300),
      Field::text("description", "Descrizione").with_max_length(20000),
      Field::text("workorder_type", "Tipo").mark_create_only().mark_filterable().with_max_length(20),
      Field::text("maintenance_type", "Tipo di manutenzione").mark_nullable().with_max_length(20),
      Field::text("priority", "Priorità").with_default("MEDIUM").mark_filterable().with_max_length(20),
      ro_text("status", "Stato").mark_filterable(),
      Field::json("extra_statuses", "Stati aggiunti"),
      Field::json("extra_status_notes", "Note degli stati aggiunti"),
      Field::integer("asset_location_id", "Functional location")
          .mark_required()
          .references("asset_asset", "L'asset è la functional location di {n} WorkOrder.")
          .when_not_found("Asset non trovato."),
      ro_text("asset_code", "Codice asset").mark_searchable(),
      ro_text("asset_description", "Descrizione asset").mark_searchable(),
      ro_text("asset_functional_location", "Functional location").mark_searchable(),
      ro_text("asset_cost_centre_code", "Centro di costo"),
      Field::text("wbs", "WBS").with_max_length(200),
      ro_text("wbs_code", "WBS"),
      Field::integer("contract_id", "Contratto").mark_nullable(),
      Field::integer("parent_workorder_id", "WorkOrder di origine").mark_nullable().mark_create_only(),
      Field::computed_from(
          "parent_number", "Follow-up di", FieldType::kText,
          "(SELECT p.number FROM workorder_workorder p WHERE p.id = workorder_workorder.parent_workorder_id)"),
      ro_text("request_number", "Richiesta"),
      ro_text("schedule_name", "Piano"),
      // Required (never null: validate sets it) so that the list's order is the bare column and
      // walks its index instead of sorting every work order.
      Field::date_time("request_date", "Data richiesta").mark_read_only().mark_required().mark_sortable(),
      Field::date_time("planned_start_date", "Inizio pianificato"),
      Field::date_time("planned_end_date", "Fine pianificata"),
      Field::decimal("planned_downtime", "Fermo pianificato (ore)").mark_nullable(),
      Field::decimal("actual_downtime", "Fermo effettivo (ore)").mark_nullable(),
      Field::date_time("execution_start_date", "Inizio esecuzione").mark_read_only(),
      Field::date_time("execution_end_date", "Fine esecuzione").mark_read_only(),
      Field::date_time("closed_date", "Chiusura").mark_read_only(),
      Field::integer("requested_by_id", "Richiesto da")
          .mark_nullable()
          .references("asset_resource", "La persona è indicata in {n} WorkOrder."),
      Field::integer("planned_by_id", "Pianificato da")
          .mark_nullable()
          .references("asset_resource", "La persona è indicata in {n} WorkOrder."),
      Field::integer("executed_by_id", "Eseguito da")
          .mark_nullable()
          .references("asset_resource", "La persona è indicata in {n} WorkOrder."),
      Field::integer("closed_by_id", "Chiuso da")
          .mark_nullable()
          .references("asset_resource", "La persona è indicata in {n} WorkOrder."),
      Field::text("request_notes", "Note di richiesta").with_max_length(20000),
      Field::text("planning_notes", "Note di pianificazione").with_max_length(20000),
      Field::text("execution_notes", "Note di esecuzione").with_max_length(20000),
      Field::text("closing_notes", "Note di chiusura").with_max_length(20000),
      Field::boolean("stock_movements_enabled", "Consumo a magazzino").with_default(true),
  };
  // request_date is written once at creation: the field is read-only for bodies, set by validate.
  c->default_sort = {"-request_date"};
  // The reduced set of fields pickers receive when choosing a work order.
  c->picker_fields = {
      "number",      "title", "status", "extra_statuses", "workorder_type", "asset_code", "asset_functional_location",
      "request_date"};
  // Every list query passes through the added-status filter.
  c->where = list_conditions;
  c->max_limit = 2000;  // the planning board loads its period at once
  c->validate = validate;
  // Wraps the record under "workorder", the same key the detail reply uses.
  c->present = [](RequestContext&, const json::object& record) { return json::value{{"workorder", record}}; };
  // The generic get and delete are replaced by the detail route and the soft delete registered
  // below.
  c->routes.get = false;
  c->routes.remove = false;
  // Deleting sets the DELETED added status (its own route); restoring takes it off.
  c->actions = {resource::restore_action(*c, {.permission = "workorder.workorder.delete",
                                              .machine = workorder_machine,
                                              .reply = [](RequestContext& ctx, std::int64_t id) -> json::value {
                                                return detail(ctx, installed(), id);
                                              }}),
                {"transition/{code}", "workorder.workorder.update",
                 [](RequestContext& ctx, const json::object& record, const json::object&) -> json::value {
                   // The transition runs the machine's checks and the step's hook, then answers
                   // with the refreshed detail.
                   std::int64_t id = record.at("id").as_int64();
                   states::Caller caller = caller_of(ctx);
                   auto r = states::load(workorder_machine(), caller, id);
                   states::transition(workorder_machine(), caller, r, ctx.param("code"));
                   return detail(ctx, installed(), id);
                 }}};
  return c;
}

void register_workorder_routes(Router& router, const Collections& k) {
  // A static copy keeps g_lines valid for the program's life, whatever happens to the caller's
  // object.
  static Collections lines;
  lines = k;
  g_lines = &lines;
  (void)workorder_machine();

  // Readable with either the read or the create permission. Work-order types also carry their
  // number code.
  router.add("GET", "/workorder/choices",
             Access::permission_code("workorder.workorder.read").or_permission("workorder.workorder.create"),
             [](RequestContext&) {
               json::array types;
               for (const auto& c : kCodes)
                 if (std::string_view(c.group) == "type")
                   types.push_back(json::array{c.code, c.label, kTypeNumbers.at(c.code)});
               return json_reply(json::object{{"statuses", pairs("status")},
                                              {"extra_statuses", pairs("extra")},
                                              {"workorder_types", std::move(types)},
                                              {"priorities", pairs("priority")},
                                              {"maintenance_types", pairs("maint")},
                                              {"request_statuses", pairs("reqstatus")},
                                              {"frequencies", pairs("frequency")}});
             });
  router.add("GET", "/workorder/workorders/{id}", Access::permission_code("workorder.workorder.read"),
             [](RequestContext& ctx) { return json_reply(detail(ctx, lines, ctx.id_param())); });
  // The body is read and checked before the write. "remove" counts only when it is a literal true,
  // and the body's version is passed on to the engine.
  router.add("PUT", "/workorder/workorders/{id}/extra-status", Access::permission_code("workorder.workorder.update"),
             [](RequestContext& ctx) {
               const json::object& body = ctx.body();
               std::int64_t id = ctx.id_param();
               auto version = version_in(body);
               std::string code = text_of(body, "extra_status");
               bool remove = body.contains("remove") && body.at("remove").is_bool() && body.at("remove").as_bool();
               std::string note = note_in(body);
               ctx.write([&] {
                 states::Caller caller = caller_of(ctx);
                 auto r = states::load(workorder_machine(), caller, id);
                 if (remove)
                   states::remove_added(workorder_machine(), caller, r, code, version);
                 else
                   states::set_added(workorder_machine(), caller, r, code, note, version);
                 // Announces the change inside the write, together with the status change.
                 ctx.announce("/workorder/workorders/" + std::to_string(id));
               });
               // The detail is built after the write, so it shows the new added statuses and
               // steps.
               return json_reply(detail(ctx, lines, id));
             });
  // Deleting sets DELETED with its note: the work order leaves the lists and can be restored.
  router.add("DELETE", "/workorder/workorders/{id}", Access::permission_code("workorder.workorder.delete"),
             [](RequestContext& ctx) {
               std::string note = note_in(ctx.body());
               std::int64_t id = ctx.id_param();
               ctx.write([&] {
                 states::Caller caller = caller_of(ctx);
                 auto r = states::load(workorder_machine(), caller, id);
                 // A second delete is a conflict, not a silent success.
                 if (r.has("DELETED")) throw ApiError::conflict("Il WorkOrder è già eliminato.");
                 states::set_added(workorder_machine(), caller, r, "DELETED", note, std::nullopt, true);
                 ctx.announce("/workorder/workorders/" + std::to_string(id));
               });
               // Replies with no body once the DELETED status is set.
               return no_content();
             });
}

}  // namespace keldra::workorder
