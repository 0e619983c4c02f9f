// The lines of a work order: components (materials, which move stock as they are used) and
// operations (services, with their own small life cycle). Lines change only while their work
// order may change.
#include <boost/json.hpp>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/stock_movements.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/warehouse/warehouse.hpp"
#include "modules/workorder/workorder.hpp"
#include "request/context.hpp"
#include "resource/values.hpp"

namespace keldra::workorder {
namespace {

namespace json = boost::json;
using resource::Field;
using resource::FieldType;

using warehouse::decimal_in;

// Uses the value that current gives for the field, falling back when it is not a non-empty string;
// so null, a number or "" all give `fallback`.
std::string code_in(const json::object& values, const json::object* before, const char* field, const char* fallback) {
  const auto& v = current(values, before, field);
  return v.is_string() && !v.as_string().empty() ? std::string(v.as_string()) : fallback;
}

// Only fields present in `values` are checked, and values that do not parse as decimals pass
// without error.
void not_negative(const json::object& values, const char* field, const char* what) {
  auto it = values.find(field);
  if (it == values.end()) return;
  if (auto d = decimal_in(it->value()); d && *d < Decimal())
    throw ApiError::validation(field, std::string(what) + " non può essere negativo.");
}

std::int64_t owner_id(const json::object& values, const json::object* before) {
  return current(values, before, "workorder_id").as_int64();
}

// The owner is checked before anything else, so a work order that may not change refuses the line
// before any field is checked.
void validate_component(RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
  editable_owner(ctx, owner_id(values, before));
  std::string procurement = code_in(values, before, "procurement", "BUY");
  if (procurement != "BUY" && procurement != "PRODUCE")
    throw ApiError::validation("procurement", "Approvvigionamento non valido: BUY o PRODUCE.");
  // The resolved code is written back, so a missing procurement is stored as "BUY".
  values["procurement"] = procurement;

  const auto& item = current(values, before, "item_id");
  if (item.is_int64()) {
    if (ctx.db()
            .query("SELECT 1 FROM warehouse_item WHERE id = ? AND company_id = ?", {item.as_int64(), ctx.company_id()})
            .empty())
      throw ApiError::validation("item_id", "Articolo di magazzino non trovato.");
    // A stock item clears the free description, since its name and code come from the item.
    values["description"] = "";
  } else if (code_in(values, before, "description", "").empty()) {
    throw ApiError::validation("description",
                               "Indicare l'articolo di magazzino o la descrizione del materiale esterno.");
  }
  // What was used of one item cannot be moved onto another: return it first.
  if (before && before->at("item_id") != item) {
    Decimal used = decimal_in(before->at("quantity_used")).value_or(Decimal());
    if (used != Decimal())
      throw ApiError::conflict("Il componente ha una quantità usata: riportarla a zero prima di cambiare articolo.");
  }
  // The required quantity must be given (in the body or the stored row) and be above zero.
  auto required = decimal_in(current(values, before, "quantity_required"));
  if (!required || *required <= Decimal())
    throw ApiError::validation("quantity_required", "La quantità richiesta deve essere maggiore di zero.");
  not_negative(values, "quantity_used", "La quantità usata");
  not_negative(values, "unit_cost", "Il costo unitario");
  not_negative(values, "unit_selling_price", "Il prezzo di vendita");
  // A supplier, when present in the values, must be a resource of type "RTYPE004".
  require_resource(ctx, values, "supplier_id", "RTYPE004", "Il fornitore scelto non è una risorsa di tipo Supplier.");
}

// A change of the used quantity of a stock item moves the difference, once, with the change.
void after_component(RequestContext& ctx, std::int64_t id, const json::object& values, const json::object* before) {
  // Only components with a stock item can move stock; an external material returns here.
  const auto& item = current(values, before, "item_id");
  if (!item.is_int64()) return;
  Decimal used = decimal_in(current(values, before, "quantity_used")).value_or(Decimal());
  Decimal was = before ? decimal_in(before->at("quantity_used")).value_or(Decimal()) : Decimal();
  // Stock moves only by the difference: going from 2 to 5 moves 3 out, and going from 5 to 1 moves
  // 4 back in.
  if (used == was) return;
  auto w = ctx.db().query("SELECT number, status, stock_movements_enabled FROM workorder_workorder WHERE id = ?",
                          {owner_id(values, before)});
  // Work orders with stock movements turned off record the used quantity but move nothing.
  if (!w.first().boolean(2)) return;
  Owner owner{owner_id(values, before), w.first().text(0), w.first().text(1), true};
  // The key takes the version before the change plus one (1 on create), so component 7 edited at
  // version 3 is keyed "workorder-component:7:v4", and each change has its own key.
  std::int64_t version = before ? before->at("version").as_int64() + 1 : 1;
  move_used(ctx, owner, id, item.as_int64(), used - was,
            "workorder-component:" + std::to_string(id) + ":v" + std::to_string(version));
}

// Like the component check, the owner comes first, then the kind, which defaults to "RENDERED" and
// is written back.
void validate_service(RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
  editable_owner(ctx, owner_id(values, before));
  std::string kind = code_in(values, before, "service_kind", "RENDERED");
  if (kind != "RENDERED" && kind != "PURCHASED")
    throw ApiError::validation("service_kind", "Natura dell'operazione non valida: RENDERED o PURCHASED.");
  values["service_kind"] = kind;
  // The supplier may come from the body or from the stored row.
  if (kind == "PURCHASED" && !current(values, before, "supplier_id").is_int64())
    throw ApiError::validation("supplier_id", "Un'operazione acquistata ha un fornitore.");
  not_negative(values, "cost", "Il costo");
  not_negative(values, "selling_price", "Il prezzo di vendita");
  require_resource(ctx, values, "supplier_id", "RTYPE004", "Il fornitore scelto non è una risorsa di tipo Supplier.");
  // An assignee, when present in the values, must be a resource of type "RTYPE001".
  require_resource(ctx, values, "assigned_to_id", "RTYPE001", "La persona scelta non è una risorsa di tipo Persona.");
}

std::string person_name(const char* column) {
  // Builds a correlated subquery that joins name and last name with a space and trims the result,
  // for use as a computed column.
  return std::string("(SELECT TRIM(r.name || ' ' || r.lastname) FROM asset_resource r WHERE r.id = ") + column + ")";
}

states::Machine service_machine() {
  states::Machine m;
  m.table = "workorder_service";
  m.repr_column = "description";
  m.parent_column = "workorder_id";
  m.app = "workorder";
  m.model = "WorkOrderService";
  m.parent_model = "WorkOrder";
  m.states = {"PENDING", "IN_EXECUTION", "COMPLETED"};
  // Turns the work order's refusal into a message, so the machine can refuse the transition with
  // the owner's own reason instead of an exception.
  auto owner_open = [](states::Caller& c, const states::Record& r) -> std::optional<std::string> {
    try {
      editable_owner(*c.context, *r.parent_id);
    } catch (const ApiError& e) {
      return std::string(e.what());
    }
    return std::nullopt;
  };
  // Makes the effect of a transition: it stamps the current UTC time into `column`, and can also
  // clear the completion date.
  auto set_date = [](const char* column, bool clear_completion) {
    return [column, clear_completion](states::Caller& c, const states::Record& r) {
      c.db.query(std::string("UPDATE workorder_service SET ") + column + " = ?" +
                     (clear_completion ? ", completion_date = NULL" : "") + " WHERE id = ?",
                 {now_utc_iso(), r.id});
    };
  };
  // Start stamps execution_start_date, completion stamps completion_date, and reopening only
  // clears the completion; no transition leads back to PENDING.
  m.transitions = {{"PENDING", "IN_EXECUTION", "", owner_open, set_date("execution_start_date", false)},
                   {"IN_EXECUTION", "COMPLETED", "", owner_open, set_date("completion_date", false)},
                   {"COMPLETED", "IN_EXECUTION", "", owner_open, [](states::Caller& c, const states::Record& r) {
                      c.db.query("UPDATE workorder_service SET completion_date = NULL WHERE id = ?", {r.id});
                    }}};
  // Codes outside the three states are shown as they are.
  m.label = [](std::string_view code) {
    if (code == "PENDING") return std::string("In attesa");
    if (code == "IN_EXECUTION") return std::string("In esecuzione");
    if (code == "COMPLETED") return std::string("Completata");
    return std::string(code);
  };
  return m;
}

}  // namespace

std::shared_ptr<Collection> component_collection(std::shared_ptr<const Collection> workorders) {
  auto c = std::make_shared<Collection>();
  c->parent = workorders;
  c->parent_column = "workorder_id";
  c->segment = "components";
  // Components live under a work order's path, for example the work order path followed by
  // "/{id}/components".
  c->path = workorders->path + "/{id}/components";
  c->table = "workorder_component";
  c->permission = "workorder.workorder";
  c->app = "workorder";
  c->model = "WorkOrderComponent";
  c->label_field = "description";
  // Builds a subquery on the component's item, so item columns show in each row without being
  // stored on it.
  auto item = [](const char* expr) {
    return std::string("(SELECT ") + expr + " FROM warehouse_item i WHERE i.id = workorder_component.item_id)";
  };
  c->fields = {
      Field::integer("workorder_id", "WorkOrder").mark_read_only(),
      Field::text("procurement", "Approvvigionamento").with_default("BUY").with_max_length(10),
      Field::integer("item_id", "Articolo")
          .mark_nullable()
          .references("warehouse_item", "L'articolo è un componente di {n} WorkOrder.")
          .when_not_found("Articolo di magazzino non trovato."),
      Field::computed_from("item_internal_code", "Codice", FieldType::kText, item("i.internal_code")),
      Field::computed_from("item_name", "Articolo", FieldType::kText, item("i.name")),
      Field::computed_from("item_type", "Tipo articolo", FieldType::kText, item("i.item_type")),
      Field::computed_from("item_stock", "Giacenza", FieldType::kDecimal, item("i.total_stock")),
      Field::computed_from("item_unit_cost", "Costo articolo", FieldType::kDecimal, item("i.unit_cost")),
      Field::computed_from("um_symbol", "UM", FieldType::kText,
                           item("(SELECT u.symbol FROM asset_um u WHERE u.id = i.unit_of_measure_id)")),
      Field::text("description", "Descrizione").with_max_length(500),
      Field::text("detailed_description", "Dettaglio").with_max_length(20000),
      Field::integer("supplier_id", "Fornitore")
          .mark_nullable()
          .references("asset_resource", "La risorsa è fornitore di {n} componenti di WorkOrder."),
      Field::computed_from("supplier_name", "Fornitore", FieldType::kText,
                           person_name("workorder_component.supplier_id")),
      Field::decimal("quantity_required", "Quantità richiesta").with_default("1"),
      Field::decimal("quantity_used", "Quantità usata").with_default("0"),
      Field::decimal("unit_cost", "Costo unitario").mark_nullable(),
      Field::decimal("unit_selling_price", "Prezzo di vendita un.").with_default("0"),
      Field::text("reference_id", "Riferimento").with_max_length(200),
      Field::text("notes", "Note").with_max_length(20000),
  };
  c->validate = validate_component;
  c->after_write = after_component;
  c->before_delete = [](RequestContext& ctx, const json::object& row) {
    editable_owner(ctx, row.at("workorder_id").as_int64());
    // A used quantity must first be set to zero by an update, which moves it back to stock through
    // after_component; only then can the line be deleted.
    if (decimal_in(row.at("quantity_used")).value_or(Decimal()) != Decimal())
      throw ApiError::conflict(
          "Il componente ha una quantità usata: riportarla a zero (reso a magazzino) prima di rimuoverlo.");
  };
  return c;
}

std::shared_ptr<Collection> service_collection(std::shared_ptr<const Collection> workorders) {
  auto c = std::make_shared<Collection>();
  c->parent = workorders;
  c->parent_column = "workorder_id";
  c->segment = "services";
  c->path = workorders->path + "/{id}/services";
  c->table = "workorder_service";
  c->permission = "workorder.workorder";
  c->app = "workorder";
  c->model = "WorkOrderService";
  c->label_field = "description";
  c->fields = {
      Field::integer("workorder_id", "WorkOrder").mark_read_only(),
      Field::text("service_kind", "Natura").with_default("RENDERED").with_max_length(20),
      Field::text("description", "Descrizione").mark_required().with_max_length(500),
      Field::text("detailed_description", "Dettaglio").with_max_length(20000),
      Field::decimal("cost", "Costo").with_default("0"),
      Field::decimal("selling_price", "Prezzo di vendita").with_default("0"),
      Field::integer("assigned_to_id", "Assegnato a")
          .mark_nullable()
          .references("asset_resource", "La persona è assegnata a {n} operazioni di WorkOrder."),
      Field::computed_from("assigned_to_name", "Assegnato a", FieldType::kText,
                           person_name("workorder_service.assigned_to_id")),
      Field::integer("supplier_id", "Fornitore")
          .mark_nullable()
          .references("asset_resource", "La risorsa è fornitore di {n} operazioni di WorkOrder."),
      Field::computed_from("supplier_name", "Fornitore", FieldType::kText,
                           person_name("workorder_service.supplier_id")),
      Field::text("status", "Stato").mark_read_only(),
      Field::date_time("execution_start_date", "Inizio").mark_read_only(),
      Field::date_time("completion_date", "Completamento").mark_read_only(),
      Field::text("reference_id", "Riferimento").with_max_length(200),
      Field::text("notes", "Note").with_max_length(20000),
  };
  c->validate = [](RequestContext& ctx, json::object& values, const json::object* before, const json::object& body) {
    validate_service(ctx, values, before, body);
    // New services always start PENDING; status is read-only, so afterwards only the transition
    // action changes it.
    if (!before) values["status"] = "PENDING";
  };
  c->before_delete = [](RequestContext& ctx, const json::object& row) {
    editable_owner(ctx, row.at("workorder_id").as_int64());
  };
  // A raw pointer is captured because a shared_ptr capture in its own actions would make the
  // collection own itself.
  const Collection* self = c.get();
  c->actions = {{"transition/{code}", "",
                 [self](RequestContext& ctx, const json::object& service, const json::object&) -> json::value {
                   // The machine is built once, on the first transition request, and reused
                   // afterwards.
                   static const states::Machine machine = service_machine();
                   std::int64_t id = service.at("id").as_int64();
                   states::Caller caller = caller_of(ctx);
                   auto r = states::load(machine, caller, id);
                   // The target state comes from the {code} segment of the path.
                   states::transition(machine, caller, r, ctx.param("code"));
                   // The service is read back through the collection, so the reply has its
                   // computed fields and new dates.
                   return *resource::find_record(ctx, *self, id);
                 }}};
  return c;
}

// Posts one movement for a change of used quantity; a positive delta is a consumption and a
// negative one a return.
void move_used(RequestContext& ctx, const Owner& owner, std::int64_t component_id, std::int64_t item_id, Decimal delta,
               std::string event_key) {
  auto item = ctx.db().query("SELECT warehouse_id, item_type FROM warehouse_item WHERE id = ?", {item_id});
  // A missing item, or one whose type is not "STOCK", moves nothing.
  if (item.empty() || item.first().text(1) != "STOCK") return;
  stock::Movement m;
  m.movement_type = delta > Decimal() ? "OUT" : "IN";
  m.item_id = item_id;
  m.warehouse_id = item.first().integer(0);
  // The engine receives a positive quantity and the direction through the type, so a delta of -1.5
  // becomes IN 1.5.
  m.quantity = delta > Decimal() ? delta : -delta;
  m.reference_type = "WORKORDER";
  m.reference_id = owner.id;
  m.reference_number = owner.number;
  m.notes = delta > Decimal() ? "Consumo del componente " + std::to_string(component_id)
                              : "Reso del componente " + std::to_string(component_id);
  // The event key is handed to the engine with the movement, so the same change is keyed the same
  // way.
  m.event_key = std::move(event_key);
  stock::Ledger ledger = warehouse::ledger_of(ctx);
  stock::apply_movement(ledger, m);
}

void issue_remaining(RequestContext& ctx, const Collection& components, const Owner& owner) {
  std::vector<std::pair<std::int64_t, std::int64_t>> lines;  // component, item
  // The component and item ids are collected first; each component is then read again through the
  // collection for its current quantities.
  ctx.db().each(
      "SELECT c.id, c.item_id FROM workorder_component c JOIN warehouse_item i ON i.id = c.item_id WHERE "
      "c.workorder_id = ? AND i.item_type = 'STOCK' ORDER BY c.id",
      {owner.id}, [&](const db::RowView& r) { lines.emplace_back(r.integer(0), r.integer(1)); });
  for (auto [id, item] : lines) {
    auto c = *resource::find_record(ctx, components, id);
    Decimal required = decimal_in(c.at("quantity_required")).value_or(Decimal());
    Decimal used = decimal_in(c.at("quantity_used")).value_or(Decimal());
    // Components already at or above their required quantity are skipped.
    if (used >= required) continue;
    // The engine refuses with its own message when the stock does not cover it; it names the item.
    try {
      // Only the remainder is issued: with 10 required and 4 used, 6 go out, keyed once per
      // component by "workorder-completion:" and its id.
      move_used(ctx, owner, id, item, required - used, "workorder-completion:" + std::to_string(id));
    } catch (const ApiError& e) {
      // Only stock conflicts (409) are reworded; any other error is thrown again as it is.
      if (e.status() != 409) throw;
      // The engine's message is prefixed with the item's code or, without one, its name, so the
      // user knows which line failed.
      throw ApiError::conflict(std::string(c.at("item_internal_code").is_string()
                                               ? c.at("item_internal_code").as_string()
                                               : c.at("item_name").as_string()) +
                               ": " + e.what());
    }
    // The used quantity is then set to the required one, as an audited update.
    resource::update_fields(ctx, components, id, json::object{{"quantity_used", required.to_string()}},
                            resource::UpdateKind::kAudited);
  }
}

}  // namespace keldra::workorder
