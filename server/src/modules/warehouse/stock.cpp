// Locations, stock rows and movements. Quantities change only through the movement engine; the
// collections here place items, choose the default row and read what the engine wrote.
#include <boost/json.hpp>
#include <map>
#include <set>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/warehouse/warehouse.hpp"
#include "request/context.hpp"

namespace keldra::warehouse {
namespace {

namespace json = boost::json;
using resource::Field;
using resource::FieldType;
using resource::QueryFilter;
using resource::Reference;

// Builds a comma-separated id list such as "4, 9, 12" for an SQL IN clause. Every record must
// carry an integer id, and an empty array gives an empty string.
std::string id_list(const json::array& records) {
  std::string ids;
  for (const auto& r : records) ids += (ids.empty() ? "" : ", ") + std::to_string(r.at("id").as_int64());
  return ids;
}

// The id a write names in `field`, or the record's own: 400 when there is none.
std::int64_t id_of(const json::object& values, const json::object* before, const char* field, const char* label) {
  // A value sent in the body wins over the stored one. On a create (before is null) only the body
  // counts.
  auto it = values.find(field);
  // before->at throws when the stored record lacks the field, so every stored record is expected
  // to carry it.
  const json::value* v = it != values.end() ? &it->value() : before ? &before->at(field) : nullptr;
  // A missing field, a null, or a non-integer value all give the same "required" validation error.
  if (!v || !v->is_int64())
    throw ApiError::validation(field, std::string("Il campo \"") + label + "\" è obbligatorio.");
  return v->as_int64();
}

// The fourth parameter is unused.
void validate_location(RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
  std::string coordinates;
  // Each part comes from the body when the body sends it or when this is a create; otherwise it
  // comes from the stored record. The trimmed value is written back. An update sending only bin
  // "03" over aisle "A" and an empty level rebuilds the coordinates as "A-03".
  for (const char* part : {"aisle", "bin", "level"}) {
    std::string v = text_of(values.contains(part) || !before ? values : *before, part);
    values[part] = v;
    if (!v.empty()) coordinates += (coordinates.empty() ? "" : "-") + v;
  }
  // At least one of aisle, bin or level must be non-empty. The error is attached to aisle.
  if (coordinates.empty()) throw ApiError::validation("aisle", "Indicare almeno corsia, scaffale o livello.");
  values["coordinates"] = coordinates;
  // The warehouse may come from the body or the stored record, and it must belong to the caller's
  // company.
  std::int64_t warehouse = id_of(values, before, "warehouse_id", "Magazzino");
  require_own(ctx, "warehouse_warehouse", warehouse, "warehouse_id", "Magazzino non trovato.");
  // On a create self is 0, so the "id <> ?" in the duplicate check below compares against every
  // location of the warehouse.
  std::int64_t self = before ? before->at("id").as_int64() : 0;
  // A location turned single-item must hold one item at most, or receipts into it would be refused.
  if (before && before->at("allow_mixed").as_bool() && values.contains("allow_mixed") &&
      values.at("allow_mixed") == json::value(false)) {
    // This runs only when allow_mixed changes from true to false. The query lists each distinct
    // code and name held in the location, across all its stock rows including empty ones.
    std::vector<std::string> held;
    ctx.db().each(
        "SELECT DISTINCT i.internal_code, i.name FROM warehouse_stock s JOIN warehouse_item i ON i.id = s.item_id "
        "WHERE s.warehouse_location_id = ? ORDER BY i.internal_code",
        {self}, [&](const db::RowView& r) { held.push_back(std::string(r.text(0)) + " " + std::string(r.text(1))); });
    // One distinct item is allowed. Two or more give a 409 whose detail names the allow_mixed
    // field and lists the items.
    if (held.size() > 1) {
      std::string names;
      for (const auto& h : held) names += (names.empty() ? "" : ", ") + h;
      throw ApiError(409, "conflict",
                     "L'ubicazione " + coordinates + " contiene più articoli (" + names +
                         "): non può passare ad articolo unico finché ne contiene più di uno.",
                     json::object{{"field", "allow_mixed"}});
    }
  }
  // A location holding any stock row, even one with zero quantity, cannot move to another
  // warehouse.
  if (before && before->at("warehouse_id").as_int64() != warehouse &&
      !ctx.db().query("SELECT 1 FROM warehouse_stock WHERE warehouse_location_id = ?", {self}).empty())
    throw ApiError::conflict("L'ubicazione contiene articoli: non può passare a un altro magazzino.");
  // Coordinates must be unique within a warehouse, ignoring case: "a-03" clashes with "A-03". The
  // location's own row is excluded.
  if (!ctx.db()
           .query(
               "SELECT 1 FROM warehouse_location WHERE warehouse_id = ? AND LOWER(coordinates) = LOWER(?) AND id <> ?",
               {warehouse, coordinates, self})
           .empty())
    throw ApiError::conflict("Esiste già l'ubicazione " + coordinates + " in questo magazzino.");
}

// What each listed location holds: the items placed in it and the number of stock rows.
void decorate_locations(RequestContext& ctx, json::array& records) {
  // Returning early avoids building an SQL "IN ()" from an empty id list.
  if (records.empty()) return;
  // Per location, the set keeps each item id once, even when the item has rows for several lots.
  // The second map counts every stock row.
  std::map<std::int64_t, std::set<std::int64_t>> items;
  std::map<std::int64_t, std::int64_t> rows;
  // One query covers all listed locations, instead of one query per record.
  ctx.db().each("SELECT warehouse_location_id, item_id FROM warehouse_stock WHERE warehouse_location_id IN (" +
                    id_list(records) + ")",
                {}, [&](const db::RowView& r) {
                  items[r.integer(0)].insert(r.integer(1));
                  ++rows[r.integer(0)];
                });
  // Using operator[] gives locations without rows an empty occupant list and a row count of 0. For
  // example, rows (item 3, no lot), (item 3, lot 9) and (item 5) give occupant_item_ids [3, 5] and
  // stock_rows 3.
  for (auto& v : records) {
    auto& rec = v.as_object();
    std::int64_t id = rec.at("id").as_int64();
    json::array occupants;
    for (auto item : items[id]) occupants.push_back(item);
    rec["occupant_item_ids"] = std::move(occupants);
    rec["stock_rows"] = rows[id];
  }
}

// The fourth parameter is unused.
void validate_stock(RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
  // An update only handles is_default, since the other stock fields are read-only or create-only.
  if (before) {
    bool was = before->at("is_default").as_bool();
    // An update that does not send is_default keeps the stored value, and nothing changes.
    bool is = values.contains("is_default") ? values.at("is_default").as_bool() : was;
    // The default flag can be moved only by setting it on another row, so a placement never loses
    // its default by being unset directly.
    if (was && !is)
      throw ApiError::validation("is_default", "Per cambiare l'ubicazione predefinita, impostarne un'altra.");
    // Setting the flag clears the current default for the same item and warehouse. That row's
    // updated_at and version are bumped so it reads as changed.
    if (!was && is)
      ctx.db().query(
          "UPDATE warehouse_stock SET is_default = FALSE, updated_at = ?, version = version + 1 WHERE item_id = ? AND "
          "warehouse_id = ? AND is_default",
          {now_utc_iso(), before->at("item_id").as_int64(), before->at("warehouse_id").as_int64()});
    return;
  }
  // A placement: the item goes into a location that accepts it, with nothing in it yet.
  std::int64_t item = id_of(values, nullptr, "item_id", "Articolo");
  // On a create only the body counts, so item and location must both be sent as integers.
  std::int64_t location = id_of(values, nullptr, "warehouse_location_id", "Ubicazione");
  // The item must belong to the caller's company. Its unit cost is read here to be copied onto the
  // new row.
  auto i =
      ctx.db().query("SELECT unit_cost FROM warehouse_item WHERE id = ? AND company_id = ?", {item, ctx.company_id()});
  if (i.empty()) throw ApiError::validation("item_id", "Articolo non trovato.");
  auto l = ctx.db().query(
      "SELECT warehouse_id, coordinates, is_active, allow_mixed FROM warehouse_location WHERE id = ? AND company_id = "
      "?",
      {location, ctx.company_id()});
  if (l.empty()) throw ApiError::validation("warehouse_location_id", "Ubicazione non trovata.");
  std::vector<std::int64_t> occupants;
  bool placed = false;
  // occupants gets one entry per stock row in the location, so an item can appear more than once.
  // placed is set only for a row of this same item without a lot, so a row that has a lot does not
  // block a new placement.
  ctx.db().each("SELECT item_id, lot_id FROM warehouse_stock WHERE warehouse_location_id = ?", {location},
                [&](const db::RowView& r) {
                  occupants.push_back(r.integer(0));
                  placed |= r.integer(0) == item && r.is_null(1);
                });
  if (placed) throw ApiError::conflict("L'articolo è già collocato nell'ubicazione " + l.first().text(1) + ".");
  // The location's is_active and allow_mixed flags, together with the current occupants, decide
  // whether the item may go in.
  if (!stock::accepts(l.first().boolean(2), l.first().boolean(3), occupants, item))
    throw ApiError::conflict("L'ubicazione " + l.first().text(1) +
                             " non accetta l'articolo: è disattivata o contiene già un altro articolo.");
  // The warehouse is taken from the location, not from the body, so a row always sits in its
  // location's warehouse.
  std::int64_t warehouse = l.first().integer(0);
  values["warehouse_id"] = warehouse;
  // A placement starts empty. Only the movement engine changes the quantity afterwards.
  values["quantity"] = "0";
  // The row's cost starts as the item's unit cost, or zero when that cannot be read.
  values["unit_cost"] = Decimal::from_db(i.first().text(0)).value_or(Decimal()).to_string();
  // The first placement of an item in a warehouse becomes its default. Later placements are not
  // defaults.
  values["is_default"] =
      ctx.db()
          .query("SELECT 1 FROM warehouse_stock WHERE item_id = ? AND warehouse_id = ? AND is_default",
                 {item, warehouse})
          .empty();
}

// Returns nullopt for a missing or null optional field, and errors when the field is required.
// Only a positive int64 is accepted, so the string "5", zero and negative values are refused.
std::optional<std::int64_t> id_in(const json::object& body, const char* field, bool required) {
  auto it = body.find(field);
  if (it == body.end() || it->value().is_null()) {
    if (required) throw ApiError::validation(field, std::string("Il campo ") + field + " è obbligatorio.");
    return std::nullopt;
  }
  // A value given in JSON as a double, even 5.0, is refused here.
  if (it->value().is_int64() && it->value().as_int64() > 0) return it->value().as_int64();
  throw ApiError::validation(field, std::string("Il campo ") + field + " deve essere un identificativo numerico.");
}

// A missing or null field gives empty text, and any other non-string is refused.
std::string text_in(const json::object& body, const char* field, std::size_t max_length) {
  auto it = body.find(field);
  if (it == body.end() || it->value().is_null()) return {};
  if (!it->value().is_string())
    throw ApiError::validation(field, std::string("Il campo ") + field + " deve essere un testo.");
  // The text is trimmed before the length check, and size() counts UTF-8 bytes, so an accented
  // letter uses two of the max_length.
  std::string s = text_of(body, field);
  if (s.size() > max_length)
    throw ApiError::validation(
        field, std::string("Il campo ") + field + " supera " + std::to_string(max_length) + " caratteri.");
  return s;
}

// Reads and checks the body into a Movement, then hands it to stock::apply_movement. The new
// movement is read back through the movements collection for the reply.
http::Response post_movement(RequestContext& ctx, const Catalogue& k) {
  const json::object& body = ctx.body();
  stock::Movement m;
  m.movement_type = text_in(body, "movement_type", 20);
  // text_in returns empty for a missing, null or blank value, so all three give the same error.
  if (m.movement_type.empty()) throw ApiError::validation("movement_type", "Scegliere il tipo di movimento.");
  // Dereferencing is safe because id_in with required set to true throws instead of returning
  // nullopt.
  m.item_id = *id_in(body, "item_id", true);
  m.warehouse_id = *id_in(body, "warehouse_id", true);
  auto q = body.find("quantity");
  // A missing quantity, or one that decimal_in cannot read, gives the same error.
  std::optional<Decimal> quantity = q == body.end() ? std::nullopt : decimal_in(q->value());
  if (!quantity)
    throw ApiError::validation("quantity",
                               "Quantità non valida: un numero con al massimo 4 decimali (virgola o punto).");
  m.quantity = *quantity;
  // The body's location_id names the source stock row and is carried as source_stock_id. The
  // location itself comes from warehouse_location_id.
  m.source_stock_id = id_in(body, "location_id", false);
  m.location_id = id_in(body, "warehouse_location_id", false);
  m.destination_warehouse_id = id_in(body, "destination_warehouse_id", false);
  m.destination_location_id = id_in(body, "destination_warehouse_location_id", false);
  m.reference_number = text_in(body, "reference_number", 200);
  m.notes = text_in(body, "notes", 20000);
  // Movements posted through this route are marked "MANUAL" as their origin.
  m.reference_type = "MANUAL";
  // The ledger, the engine call and the read-back all run inside ctx.write. The reply is 201 with
  // the movement as the movements collection returns it, including the computed item, warehouse
  // and location names.
  return ctx.write([&] {
    stock::Ledger ledger = ledger_of(ctx);
    auto applied = stock::apply_movement(ledger, m);
    return json_reply(*resource::find_record(ctx, *k.movements, applied.id), 201);
  });
}

}  // namespace

std::shared_ptr<Collection> location_collection() {
  auto c = std::make_shared<Collection>();
  c->path = "/warehouse/locations";
  c->table = "warehouse_location";
  c->permission = "warehouse.location";
  c->app = "warehouse";
  c->model = "Location";
  // Locations are labelled by their coordinates, which validate_location builds from aisle, bin
  // and level.
  c->label_field = "coordinates";
  c->fields = {
      Field::integer("warehouse_id", "Magazzino")
          .mark_required()
          .mark_filterable()
          .references("warehouse_warehouse", "Il magazzino ha {n} ubicazioni: non può essere eliminato."),
      Field::computed_from("warehouse_name", "Magazzino", FieldType::kText,
                           "(SELECT w.name FROM warehouse_warehouse w WHERE w.id = warehouse_location.warehouse_id)"),
      Field::text("aisle", "Corsia").with_max_length(50),
      Field::text("bin", "Scaffale").with_max_length(50),
      Field::text("level", "Livello").with_max_length(50),
      Field::text("coordinates", "Coordinate").mark_read_only().mark_searchable().mark_sortable(),
      Field::text("barcode", "Barcode").with_max_length(200),
      Field::text("notes", "Note").with_max_length(5000),
      Field::boolean("is_active", "Attiva").with_default(true),
      Field::boolean("allow_mixed", "Accetta articoli diversi"),
  };
  c->default_sort = {"coordinates"};
  // A location that appears in any movement row, or as the destination of any movement, cannot be
  // deleted; its messages point to deactivation instead.
  c->references = {
      Reference{"warehouse_movement_row", "warehouse_location_id",
                "L'ubicazione compare in {n} movimenti: non può essere eliminata (disattivarla)."},
      Reference{"warehouse_movement", "destination_location_id",
                "L'ubicazione è la destinazione di {n} movimenti: non può essere eliminata (disattivarla)."}};
  c->validate = validate_location;
  c->decorate = decorate_locations;
  return c;
}

std::shared_ptr<Collection> stock_collection() {
  auto c = std::make_shared<Collection>();
  c->path = "/warehouse/stock";
  c->table = "warehouse_stock";
  c->permission = "warehouse.stock";
  // Reading stock needs warehouse.stock, while writes need warehouse.item.update. Audit entries
  // are filed under the parent item through item_id.
  c->write_permission = "warehouse.item.update";
  c->audit_parent_model = "Item";
  c->audit_parent_field = "item_id";
  c->app = "warehouse";
  c->model = "StockRow";
  c->label_field = "coordinates";
  // item_id and warehouse_location_id can be set only on create, and quantity and unit_cost are
  // read-only. After placement only is_default, is_active and notes can be edited here.
  c->fields = {
      Field::integer("item_id", "Articolo").mark_required().mark_create_only().mark_filterable(),
      Field::computed_from("item_internal_code", "Codice", FieldType::kText,
                           "(SELECT i.internal_code FROM warehouse_item i WHERE i.id = warehouse_stock.item_id)")
          .mark_searchable(),
      Field::computed_from("item_name", "Articolo", FieldType::kText,
                           "(SELECT i.name FROM warehouse_item i WHERE i.id = warehouse_stock.item_id)")
          .mark_searchable(),
      Field::computed_from("item_type", "Tipo", FieldType::kText,
                           "(SELECT i.item_type FROM warehouse_item i WHERE i.id = warehouse_stock.item_id)"),
      Field::integer("warehouse_id", "Magazzino")
          .mark_read_only()
          .mark_filterable()
          .references("warehouse_warehouse", "Il magazzino ha {n} collocazioni di articoli: non può essere eliminato."),
      Field::computed_from("warehouse_name", "Magazzino", FieldType::kText,
                           "(SELECT w.name FROM warehouse_warehouse w WHERE w.id = warehouse_stock.warehouse_id)"),
      Field::integer("warehouse_location_id", "Ubicazione")
          .mark_required()
          .mark_create_only()
          .references("warehouse_location",
                      "L'ubicazione contiene {n} collocazioni di articoli: non può essere eliminata.")
          .when_not_found("Ubicazione non trovata."),
      Field::computed_from(
          "coordinates", "Ubicazione", FieldType::kText,
          "(SELECT l.coordinates FROM warehouse_location l WHERE l.id = warehouse_stock.warehouse_location_id)"),
      Field::decimal("quantity", "Quantità").mark_read_only(),
      Field::decimal("unit_cost", "Costo").mark_read_only(),
      Field::computed_from("value", "Valore", FieldType::kDecimal,
                           "(warehouse_stock.quantity * warehouse_stock.unit_cost)"),
      Field::integer("lot_id", "Lotto").mark_read_only().mark_nullable(),
      Field::boolean("is_default", "Predefinita"),
      Field::boolean("is_active", "Attiva").with_default(true),
      Field::text("notes", "Note").with_max_length(5000),
  };
  // "only_positive" keeps rows with a quantity above zero.
  c->filters = {QueryFilter{"only_positive", "warehouse_stock.quantity > 0", true}};
  c->validate = validate_stock;
  // The item's detail lists its rows: a placement or a new default changes it.
  c->after_write = [](RequestContext& ctx, std::int64_t, const json::object& values, const json::object* before) {
    // On an update the stored record is used, because item_id is create-only and may be absent
    // from the update body.
    const json::object& row = before ? *before : values;
    ctx.announce("/warehouse/items/" + std::to_string(row.at("item_id").as_int64()));
  };
  c->before_delete = [](RequestContext&, const json::object& row) {
    // A quantity that cannot be read counts as zero and does not block the delete.
    Decimal q = decimal_in(row.at("quantity")).value_or(Decimal());
    if (q != Decimal())
      throw ApiError::conflict("La collocazione ha ancora " + stock::quantity_text(q) +
                               " in giacenza: scaricarla o trasferirla prima di rimuoverla.");
  };
  // The item keeps a default row in the warehouse while it has rows there.
  c->after_delete = [](RequestContext& ctx, const json::object& row) {
    // Only the deletion of a default row needs a successor.
    if (!row.at("is_default").as_bool()) return;
    // The remaining row with the lowest id for the same item and warehouse becomes the new
    // default. When none remain, the item simply has no default there.
    auto next =
        ctx.db().query("SELECT id FROM warehouse_stock WHERE item_id = ? AND warehouse_id = ? ORDER BY id LIMIT 1",
                       {row.at("item_id").as_int64(), row.at("warehouse_id").as_int64()});
    if (next.empty()) return;
    // The update bumps version and updated_at like the other direct updates in this file, and the
    // promoted row's path is announced.
    ctx.db().query("UPDATE warehouse_stock SET is_default = TRUE, updated_at = ?, version = version + 1 WHERE id = ?",
                   {now_utc_iso(), next.first().integer(0)});
    ctx.announce("/warehouse/stock/" + next.first().text(0));
  };
  return c;
}

std::shared_ptr<Collection> movement_collection() {
  auto c = std::make_shared<Collection>();
  c->path = "/warehouse/movements";
  c->table = "warehouse_movement";
  c->permission = "warehouse.movement";
  c->app = "warehouse";
  c->model = "StockMovement";
  c->label_field = "number";
  // ro marks a field read-only. The location and warehouse helpers build correlated subqueries
  // from the column name they are given.
  auto ro = [](Field f) { return f.mark_read_only(); };
  auto location = [](const char* column) {
    return std::string("(SELECT l.coordinates FROM warehouse_location l WHERE l.id = warehouse_movement.") + column +
           ")";
  };
  auto warehouse = [](const char* column) {
    return std::string("(SELECT w.name FROM warehouse_warehouse w WHERE w.id = warehouse_movement.") + column + ")";
  };
  c->fields = {
      ro(Field::text("number", "Numero").mark_searchable()),
      ro(Field::date("movement_date", "Data").mark_required().mark_sortable()),
      ro(Field::text("movement_type", "Tipo").mark_filterable()),
      ro(Field::integer("item_id", "Articolo").mark_filterable()),
      Field::computed_from("item_internal_code", "Codice", FieldType::kText,
                           "(SELECT i.internal_code FROM warehouse_item i WHERE i.id = warehouse_movement.item_id)")
          .mark_searchable(),
      Field::computed_from("item_name", "Articolo", FieldType::kText,
                           "(SELECT i.name FROM warehouse_item i WHERE i.id = warehouse_movement.item_id)")
          .mark_searchable(),
      ro(Field::decimal("quantity", "Quantità")),
      ro(Field::decimal("unit_cost", "Costo")),
      ro(Field::integer("warehouse_id", "Magazzino").mark_filterable()),
      Field::computed_from("warehouse_name", "Magazzino", FieldType::kText, warehouse("warehouse_id")),
      ro(Field::integer("warehouse_location_id", "Ubicazione").mark_nullable()),
      Field::computed_from("location_coordinates", "Ubicazione", FieldType::kText, location("warehouse_location_id")),
      ro(Field::integer("destination_warehouse_id", "Destinazione").mark_nullable()),
      Field::computed_from("destination_warehouse_name", "Destinazione", FieldType::kText,
                           warehouse("destination_warehouse_id")),
      ro(Field::integer("destination_location_id", "Ubicazione destinazione").mark_nullable()),
      Field::computed_from("destination_coordinates", "Ubicazione destinazione", FieldType::kText,
                           location("destination_location_id")),
      ro(Field::integer("lot_id", "Lotto").mark_nullable()),
      ro(Field::text("reference_type", "Origine").mark_filterable()),
      ro(Field::integer("reference_id", "Origine").mark_nullable()),
      ro(Field::text("reference_number", "Riferimento").mark_searchable()),
      ro(Field::text("notes", "Note")),
      ro(Field::text("created_by_name", "Utente")),
  };
  // Newest movements come first by default. The date filters compare the movement_day column with
  // the value sent.
  c->default_sort = {"-movement_date"};
  c->filters = {QueryFilter{"date_from", "warehouse_movement.movement_day >= {values}", false, false, FieldType::kDate},
                QueryFilter{"date_to", "warehouse_movement.movement_day <= {values}", false, false, FieldType::kDate}};
  // Create, update and remove routes are all off. Movements are created only by the POST route in
  // register_movement_routes, which goes through the engine.
  c->routes.create = false;
  c->routes.update = false;
  c->routes.remove = false;
  return c;
}

void register_movement_routes(Router& router, const Catalogue& catalogue) {
  // The catalogue is copied so the route lambda keeps its own copy.
  Catalogue k = catalogue;
  router.add("POST", "/warehouse/movements", Access::permission_code("warehouse.movement.create"),
             [k](RequestContext& ctx) { return post_movement(ctx, k); });
}

stock::Ledger ledger_of(RequestContext& ctx) {
  // The username is the fallback. It is replaced by the trimmed first and last name when a users
  // row exists and that name is not empty.
  std::string name = ctx.user().username;
  auto r = ctx.db().query("SELECT TRIM(first_name || ' ' || last_name) FROM users WHERE id = ?", {ctx.user().id});
  if (!r.empty() && !r.first().text(0).empty()) name = r.first().text(0);
  // The announce callback captures ctx by reference, so the ledger must not outlive the request it
  // was built for.
  return stock::Ledger{ctx.db(), ctx.company_id(), ctx.actor(), name,
                       [&ctx](std::string path) { ctx.announce(std::move(path)); }};
}

}  // namespace keldra::warehouse
