// Work requests: anybody asks for an intervention on an asset; a supervisor converts the request
// into a work order (born DRAFT through the work-order rules) or rejects it with a reason, and a
// rejected request can be reopened. Only open requests change or go.
#include <boost/json.hpp>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/numbering.hpp"
#include "core/state_machine.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/asset/registry.hpp"
#include "modules/maintenance/maintenance.hpp"
#include "modules/warehouse/warehouse.hpp"
#include "modules/workorder/workorder.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/values.hpp"

namespace keldra::maintenance {
namespace {

namespace json = boost::json;
using resource::Field;
using resource::FieldType;
using warehouse::text_of;

// Upper limit for the conversion note and the rejection reason, applied by note_in.
constexpr std::size_t kMaxNote = 5000;

const states::Machine& request_machine() {
  // Built once on first use, a function-local static, and shared by every request.
  static const states::Machine m = [] {
    states::Machine m;
    m.table = "workorder_request";
    m.repr_column = "number";
    m.app = "workorder";
    m.model = "WorkOrderRequest";
    m.states = {"OPEN", "CONVERTED", "REJECTED"};
    // Three transitions: an open request is converted or rejected, and a rejected one can be
    // reopened; no transition leaves CONVERTED, so a converted request stays converted.
    m.transitions = {
        {"OPEN", "CONVERTED", "", {}, {}}, {"OPEN", "REJECTED", "", {}, {}}, {"REJECTED", "OPEN", "", {}, {}}};
    // Italian label of each state; an unknown code comes back unchanged.
    m.label = [](std::string_view code) {
      if (code == "OPEN") return std::string("Aperta");
      if (code == "CONVERTED") return std::string("Trasformata in WorkOrder");
      if (code == "REJECTED") return std::string("Rifiutata");
      return std::string(code);
    };
    return m;
  }();
  return m;
}

// A code counts as known when workorder::label translates it, that is returns something other than
// the code itself.
bool known_code(std::string_view group, std::string_view code) { return workorder::label(group, code) != code; }

// Used both by validate on every update and by before_delete, so a converted or rejected request
// can be neither edited nor deleted.
void require_open(const json::object& before) {
  if (text_of(before, "status") != "OPEN")
    throw ApiError::conflict("La richiesta " + text_of(before, "number") +
                             " non è più aperta: si modifica o si elimina solo una richiesta aperta.");
}

// before is null on creation and holds the stored record on update; the openness check comes first
// so a closed request is refused before anything else is looked at.
void validate(RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
  if (before) require_open(*before);
  const json::value& type_value = workorder::current(values, before, "workorder_type");
  // A missing, null, non-string or empty type falls back to MAINTENANCE, which is then written
  // back, so the stored type is never empty.
  std::string type = type_value.is_string() ? std::string(type_value.as_string()) : "";
  if (type.empty()) type = "MAINTENANCE";
  if (!known_code("type", type))
    throw ApiError::validation("workorder_type",
                               "Tipo di intervento non valido: PRODUCTION, MAINTENANCE, SERVIZI o PROGETTI.");
  values["workorder_type"] = type;
  // Priority is checked only when the request sends it; otherwise the field default or the stored
  // value stands.
  if (values.contains("priority") && !known_code("priority", text_of(values, "priority")))
    throw ApiError::validation("priority", "Priorità non valida: LOW, MEDIUM, HIGH o URGENT.");

  // Creation only: number, status and creator are set here and cannot come from the body, since
  // the fields are read-only.
  if (!before) {
    // Request numbers form their own series "workorder.request", per company and per year of the
    // local date.
    int year = std::stoi(local_date(now_unix_millis()).substr(0, 4));
    std::int64_t n = numbering::next(ctx.db(), ctx.company_id(), "workorder.request", year);
    values["number"] = numbering::format("RIC#{year}-{nnnnn}", year, n);
    values["status"] = "OPEN";
    values["created_by_id"] = ctx.user().id;
    values["created_by_username"] = ctx.user().username;
    // "— io —": the person the user is, when the user is one.
    if (workorder::current(values, before, "requested_by_id").is_null())
      if (auto me = own_person(ctx)) values["requested_by_id"] = *me;
  }
  // The requester, when given, must be a resource of the type code RTYPE001.
  workorder::require_resource(ctx, values, "requested_by_id", "RTYPE001",
                              "La persona scelta non è una risorsa di tipo Persona.");

  // The asset's copies, and the rule work orders follow: maintenance is asked on an equipment.
  const json::value& asset_id = workorder::current(values, before, "asset_location_id");
  // The asset copies are refreshed only when the asset or the type is sent, so an update touching
  // neither keeps the stored copies and skips the asset lookup.
  if (asset_id.is_int64() && (values.contains("asset_location_id") || values.contains("workorder_type"))) {
    auto row = asset::load_asset_row(ctx, asset_id.as_int64());
    if (!row) throw ApiError::validation("asset_location_id", "Asset non trovato.");
    // The rule is checked against the effective type, so changing the type to MAINTENANCE on a
    // request whose asset is not EQP is refused too.
    if (type == "MAINTENANCE" && row->type != "EQP")
      throw ApiError::validation("asset_location_id", "Per la manutenzione si sceglie un Equipment (EQP).");
    auto chain = asset::load_chain(ctx, asset_id.as_int64());
    asset::Position pos;
    // Walks the chain in order, each position built from the one before, the first with no parent,
    // so the last position holds the asset's full code.
    for (std::size_t i = 0; i < chain.size(); ++i) pos = asset::position_of(chain[i], i ? &pos : nullptr);
    values["asset_code"] = row->code_text;
    values["asset_description"] = row->code_description;
    // When the chain gives no full code, the asset's own code stands in as functional location.
    values["asset_functional_location"] = pos.full_code.empty() ? row->code_text : pos.full_code;
  }
  // The effective title, sent or stored, must contain something other than blanks.
  auto title = workorder::current(values, before, "title");
  if (!title.is_string() || title.as_string().find_first_not_of(" \t\r\n") == json::string::npos)
    throw ApiError::validation("title", "Il titolo è obbligatorio.");
}

// "mine": what the user entered, or asked for as the person they are.
void list_conditions(RequestContext& ctx, std::string& sql, db::Params& params) {
  // Without the "mine" flag the list is unfiltered; with it, the clause is appended with AND and
  // its OR is kept in parentheses.
  if (!ctx.query_flag("mine")) return;
  sql += " AND (workorder_request.created_by_id = ?";
  params.emplace_back(ctx.user().id);
  // A user who is no person sees only what they entered; one who is a person also sees the
  // requests made in their name.
  if (auto me = own_person(ctx)) {
    sql += " OR workorder_request.requested_by_id = ?";
    params.emplace_back(*me);
  }
  sql += ")";
}

std::string note_in(const json::object& body, const char* field) {
  // The field name only picks the label of the error message; both fields share the same limit.
  const char* label = std::string_view(field) == "reason" ? "Motivo" : "Nota";
  return body::checked_text(body, field, {.label = label, .max = kMaxNote, .trim = false});
}

// Takes the step with the engine (row locked, state checked, TRANSITION entry) and records who
// decided, when and why.
json::object decide(RequestContext& ctx, const Collections& m, std::int64_t id, const std::string& to,
                    const std::string& notes, std::optional<std::int64_t> workorder_id) {
  // Reopening clears who decided and when, keeps the given notes (empty for reopening), and sets
  // workorder_id only on conversion.
  states::Caller caller = workorder::caller_of(ctx);
  auto r = states::load(request_machine(), caller, id);
  states::transition(request_machine(), caller, r, to);
  bool open = to == "OPEN";
  json::object values{{"decided_by_username", open ? json::value("") : json::value(ctx.user().username)},
                      {"decided_at", open ? json::value(nullptr) : json::value(now_utc_iso())},
                      {"decision_notes", notes}};
  if (workorder_id) values["workorder_id"] = *workorder_id;
  // The decision fields are written as part of the write already running, not as a separate
  // audited update.
  resource::update_fields(ctx, *m.requests, id, values, resource::UpdateKind::kWithinOwnWrite);
  // The fresh record is returned so the reply shows the new state and decision fields.
  return *resource::find_record(ctx, *m.requests, id);
}

// Converting, rejecting and reopening are the request's actions: each runs in the write
// transaction with the request loaded, and needs the right to decide on requests.
std::vector<resource::Action> request_actions() {
  // All three actions need this same permission.
  const std::string approve = "workorder.request.approve";
  auto convert = [](RequestContext& ctx, const json::object&, const json::object& body) -> json::value {
    const Collections& m = collections();
    std::int64_t id = ctx.id_param();
    // The note is read before any row is touched, so an overlong note fails without locking the
    // request.
    std::string note = note_in(body, "note");
    // The request first, locked: a second conversion waits and then finds it converted.
    states::Caller caller = workorder::caller_of(ctx);
    // The returned state is not used; the call is kept for the lock it takes, and the record is
    // read again just after so the status check sees the locked row.
    states::load(request_machine(), caller, id);
    auto req = *resource::find_record(ctx, *m.requests, id);
    if (text_of(req, "status") != "OPEN")
      throw ApiError::conflict("La richiesta " + text_of(req, "number") + " non è aperta: non si trasforma.");
    // The work order copies the request's fields, and the note becomes its request notes.
    json::object wo{{"title", req.at("title")},
                    {"description", req.at("description")},
                    {"workorder_type", req.at("workorder_type")},
                    {"asset_location_id", req.at("asset_location_id")},
                    {"requested_by_id", req.at("requested_by_id")},
                    {"priority", req.at("priority")},
                    {"request_notes", note}};
    // Values in the body override the copies, priority included; null values are ignored, so they
    // cannot clear a copied value.
    for (const char* f : {"maintenance_type", "planned_start_date", "planned_end_date", "priority", "wbs"})
      if (auto it = body.find(f); it != body.end() && !it->value().is_null()) wo[f] = it->value();
    // Only maintenance work orders keep a maintenance type.
    if (text_of(req, "workorder_type") != "MAINTENANCE") wo["maintenance_type"] = nullptr;
    const auto& k = workorder::installed();
    // The work order is created through the work-order collection and its rules, which is where it
    // is born DRAFT; the request number goes along beside the values.
    auto created = resource::create_record(ctx, *k.workorders, wo, json::object{{"request_number", req.at("number")}});
    std::int64_t wo_id = created.at("id").as_int64();
    // The requester is the request's: a work order makes its creator the requester when it names
    // none, and here the creator is whoever converts.
    if (req.at("requested_by_id").is_null() && !created.at("requested_by_id").is_null())
      resource::update_fields(ctx, *k.workorders, wo_id, json::object{{"requested_by_id", nullptr}},
                              resource::UpdateKind::kAudited);
    // The decision comes after the creation so the request records the new work order's id, and
    // both happen in the same write.
    auto request = decide(ctx, m, id, "CONVERTED", note, wo_id);
    // The reply carries the new work order in detail and the updated request.
    return json::object{{"workorder", workorder::detail(ctx, k, wo_id)}, {"request", std::move(request)}};
  };
  auto reject = [](RequestContext& ctx, const json::object&, const json::object& body) -> json::value {
    std::string reason = note_in(body, "reason");
    // A reason of only blanks counts as missing.
    if (reason.find_first_not_of(" \t\r\n") == std::string::npos)
      throw ApiError::validation("reason", "Indicare il motivo del rifiuto.");
    return decide(ctx, collections(), ctx.id_param(), "REJECTED", reason, std::nullopt);
  };
  auto reopen = [](RequestContext& ctx, const json::object&, const json::object&) -> json::value {
    // The state machine's table refuses reopening anything but a rejected request.
    return decide(ctx, collections(), ctx.id_param(), "OPEN", "", std::nullopt);
  };
  return {{"convert", approve, convert}, {"reject", approve, reject}, {"reopen", approve, reopen}};
}

}  // namespace

// Requests are exposed as a generic collection: fields and their flags, with validate,
// list_conditions, the delete guard and the three actions as hooks.
std::shared_ptr<Collection> request_collection() {
  auto c = std::make_shared<Collection>();
  c->path = "/workorder/requests";
  c->table = "workorder_request";
  c->permission = "workorder.request";
  c->app = "workorder";
  c->model = "WorkOrderRequest";
  c->label_field = "number";
  // Shorthand for a text field the client cannot write, filled by validate or decide.
  auto ro_text = [](const char* name, const char* label) { return Field::text(name, label).mark_read_only(); };
  // The computed requester shows the resource's name and surname when both are not blank, else the
  // free-text name, else the username of whoever entered the request.
  c->fields = {
      ro_text("number", "Numero").mark_searchable(),
      ro_text("status", "Stato").mark_filterable(),
      Field::text("title", "Titolo").mark_required().mark_searchable().with_max_length(300),
      Field::text("description", "Descrizione").with_max_length(20000),
      Field::text("workorder_type", "Tipo di intervento")
          .with_default("MAINTENANCE")
          .mark_filterable()
          .with_max_length(20),
      Field::text("priority", "Priorità").with_default("MEDIUM").mark_filterable().with_max_length(20),
      Field::integer("asset_location_id", "Functional location")
          .mark_required()
          .references("asset_asset", "L'asset è indicato in {n} richieste di intervento.")
          .when_not_found("Asset non trovato."),
      ro_text("asset_code", "Codice asset").mark_searchable(),
      ro_text("asset_description", "Descrizione asset").mark_searchable(),
      ro_text("asset_functional_location", "Functional location").mark_searchable(),
      Field::integer("requested_by_id", "Richiedente")
          .mark_nullable()
          .references("asset_resource", "La persona è richiedente di {n} richieste di intervento."),
      Field::computed_from("requested_by_name", "Richiedente", FieldType::kText,
                           "COALESCE((SELECT NULLIF(TRIM(r.name || ' ' || r.lastname), '') FROM asset_resource r WHERE "
                           "r.id = workorder_request.requested_by_id), NULLIF(workorder_request.requester_name, ''), "
                           "workorder_request.created_by_username)"),
      Field::text("requester_name", "Richiedente (nome libero)").mark_searchable().with_max_length(200),
      Field::integer("created_by_id", "Inserita da").mark_read_only().mark_nullable(),
      ro_text("created_by_username", "Inserita da").mark_searchable(),
      Field::computed_from("created_at", "Inserita il", FieldType::kDateTime, "workorder_request.created_at"),
      ro_text("decided_by_username", "Decisa da"),
      Field::date_time("decided_at", "Decisa il").mark_read_only(),
      ro_text("decision_notes", "Note della decisione"),
      Field::integer("workorder_id", "WorkOrder").mark_read_only().mark_nullable(),
      Field::computed_from("workorder_number", "WorkOrder", FieldType::kText,
                           "(SELECT w.number FROM workorder_workorder w WHERE w.id = workorder_request.workorder_id)"),
      Field::computed_from("workorder_status", "Stato del WorkOrder", FieldType::kText,
                           "(SELECT w.status FROM workorder_workorder w WHERE w.id = workorder_request.workorder_id)"),
  };
  // Newest request first by default.
  c->default_sort = {"-id"};
  c->where = list_conditions;
  c->validate = validate;
  c->before_delete = [](RequestContext&, const json::object& record) { require_open(record); };
  c->actions = request_actions();
  return c;
}

}  // namespace keldra::maintenance
