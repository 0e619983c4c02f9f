// Item categories, warehouses and items: the catalogue. An item's internal code is generated from
// its manufacturer and category when left empty; its total stock is the movement engine's.
#include <boost/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/api_error.hpp"
#include "core/numbering.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/warehouse/warehouse.hpp"
#include "request/context.hpp"
#include "resource/values.hpp"

namespace keldra::warehouse {
namespace {

namespace json = boost::json;
using resource::Field;
using resource::FieldType;
using resource::QueryFilter;
using resource::Reference;

// Store strategy codes accepted by validate_item; in each pair the first value is the code that
// require_one_of compares against, and here it is also the label.
const Choices kStrategies = {{"FIFO", "FIFO"}, {"LIFO", "LIFO"}, {"MANUAL", "MANUAL"}};

// A code field: checked when the body sends it, its default when a new record leaves it out.
void require_one_of(json::object& values, const json::object* before, const char* field, const Choices& codes,
                    const char* fallback, const std::string& message) {
  // On an update, a field the body leaves out keeps its stored value: it is neither checked nor
  // reset to the fallback. On a create, a missing field takes the fallback.
  if (before && !values.contains(field)) return;
  // text_of trims the text and returns empty for a non-string, so a number or null sent for a code
  // also falls back to the default.
  std::string v = text_of(values, field);
  if (v.empty()) v = fallback;
  // Uppercasing lets lowercase input pass the check, for example " lifo " becomes "LIFO".
  for (char& ch : v) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (std::none_of(codes.begin(), codes.end(), [&](const auto& c) { return c.first == v; }))
    throw ApiError::validation(field, message);
  // The trimmed, uppercased code is written back, so the stored value is the normalised form and
  // not what the client typed.
  values[field] = v;
}

// Allows fields that are absent or null. It refuses only a value that decimal_in can read and that
// is below zero.
void require_not_negative(const json::object& values, const char* field, const char* label) {
  auto it = values.find(field);
  if (it == values.end() || it->value().is_null()) return;
  auto d = decimal_in(it->value());
  if (d && *d < Decimal()) throw ApiError::validation(field, std::string("Il campo \"") + label + "\" non può essere negativo.");
}

// "Bosch Rexroth" -> "BOSCHREXROTH": what a code part may hold; "GEN" when nothing is left.
std::string code_part(std::string_view text) {
  std::string out;
  for (char ch : text) {
    auto u = static_cast<unsigned char>(ch);
    // Keeps only ASCII letters and digits, uppercased, so bytes of multi-byte UTF-8 characters are
    // dropped. For example "Müller" gives "MLLER" and "6204-2RS" gives "62042RS".
    if (std::isalnum(u) && u < 128) out += static_cast<char>(std::toupper(u));
  }
  // An empty manufacturer, a missing category, or text made only of punctuation gives "GEN".
  return out.empty() ? "GEN" : out;
}

std::string generated_code(RequestContext& ctx, const json::object& values) {
  std::string category;
  // The category code is looked up only when category_id is an integer. The lookup is limited to
  // the caller's company, so an id from another company leaves the part as "GEN".
  if (auto it = values.find("category_id"); it != values.end() && it->value().is_int64()) {
    auto r = ctx.db().query("SELECT code FROM warehouse_category WHERE id = ? AND company_id = ?",
                            {it->value().as_int64(), ctx.company_id()});
    if (!r.empty()) category = r.first().text(0);
  }
  // With manufacturer "SKF" and category code "CUS" the prefix is "ITM_SKF-CUS_". With neither, it
  // is "ITM_GEN-GEN_".
  std::string prefix = "ITM_" + code_part(text_of(values, "manufacturer")) + "-" + code_part(category) + "_";
  // A code typed by hand may already hold the next number of the prefix: the counter moves past it.
  for (;;) {
    // Each prefix has its own counter, keyed by the prefix text. Every pass of the loop uses up
    // one number, even when that number is then found to be taken.
    std::int64_t n = numbering::next(ctx.db(), ctx.company_id(), "warehouse.item:" + prefix, 0);
    char digits[24];
    // The number is zero-padded to five digits, so n = 42 gives "ITM_SKF-CUS_00042". Numbers above
    // 99999 simply grow wider.
    std::snprintf(digits, sizeof digits, "%05lld", static_cast<long long>(n));
    std::string code = prefix + digits;
    // The comparison ignores case, so a hand-typed "itm_skf-cus_00042" also makes the loop move on
    // to the next number.
    if (ctx.db()
            .query("SELECT 1 FROM warehouse_item WHERE company_id = ? AND LOWER(internal_code) = LOWER(?)",
                   {ctx.company_id(), code})
            .empty())
      return code;
  }
}

// An active stock item watched for reorder whose stock is below its reorder point; the movement
// engine keeps it as stock changes, this as the item's own fields change.
bool needs_reorder(const json::object& values, const json::object* before) {
  // Each field is read from the incoming values first, then from the stored record, and otherwise
  // it is null. This lets an update that sends only reorder_point still see the stored stock and
  // flags. The static null keeps the returned reference valid after the lambda returns.
  auto get = [&](const char* f) -> const json::value& {
    static const json::value null;
    if (auto it = values.find(f); it != values.end()) return it->value();
    if (before)
      if (auto it = before->find(f); it != before->end()) return it->value();
    return null;
  };
  // A missing or non-boolean is_active counts as active. reorder_check_enabled, by contrast, must
  // be explicitly true.
  bool active = !get("is_active").is_bool() || get("is_active").as_bool();
  bool watched = get("reorder_check_enabled").is_bool() && get("reorder_check_enabled").as_bool();
  // A missing item_type is treated as "STOCK", the same default require_one_of applies on create.
  std::string type = get("item_type").is_string() ? std::string(get("item_type").as_string()) : "STOCK";
  // An unreadable or missing stock or reorder point counts as zero. So an item with no reorder
  // point is never flagged, because zero is not below zero.
  Decimal stock = decimal_in(get("total_stock")).value_or(Decimal());
  Decimal point = decimal_in(get("reorder_point")).value_or(Decimal());
  // The comparison is strict: stock 3 with point 5 is flagged, but stock 5 with point 5 is not.
  return active && watched && type == "STOCK" && stock < point;
}

void validate_item(RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
  // The code checks run before needs_reorder, so a body sending "stock" has already been
  // normalised to "STOCK" when the item type is compared.
  require_one_of(values, before, "item_type", item_types(), "STOCK", "Tipo articolo non valido: STOCK o NON_STOCK.");
  require_one_of(values, before, "expense_type", expense_types(), "OPEX", "Natura non valida: OPEX o CAPEX.");
  require_one_of(values, before, "store_strategy", kStrategies, "FIFO", "Strategia di prelievo non valida: FIFO, LIFO o MANUAL.");
  require_not_negative(values, "unit_cost", "Costo unitario");
  require_not_negative(values, "minimum_stock_level", "Scorta minima");
  require_not_negative(values, "reorder_point", "Punto di riordino");
  require_not_negative(values, "reorder_quantity", "Q.ta' di riordino");

  // This is recomputed on every create and update, even when the body touches none of the reorder
  // fields, so the stored flag follows the merged values.
  values["needs_reorder"] = needs_reorder(values, before);

  // The code is the item's name on labels already printed: generated once, never again.
  if (values.contains("internal_code") || !before) {
    // This runs on every create, and on an update only when the body sends internal_code. A blank
    // code is generated on create but refused on update. Generation reads manufacturer and
    // category_id only from the body, and on a create that is the whole record.
    std::string code = text_of(values, "internal_code");
    if (code.empty() && before)
      throw ApiError::validation("internal_code", "Il codice interno non può essere tolto: è quello delle etichette.");
    values["internal_code"] = code.empty() ? generated_code(ctx, values) : code;
  }
}

// The fourth parameter is unused here as well. A warehouse role is normalised and checked like the
// item codes, with "STORAGE" as the default on create.
void validate_warehouse(RequestContext&, json::object& values, const json::object* before, const json::object&) {
  require_one_of(values, before, "warehouse_role", warehouse_roles(), "STORAGE", "Ruolo del magazzino non valido.");
}

// The item detail: the record and where it lies.
http::Response item_detail(RequestContext& ctx, const Catalogue& k) {
  // A missing item gives a not-found error before any stock query runs.
  std::int64_t id = ctx.id_param();
  auto item = resource::find_record(ctx, *k.items, id);
  if (!item) throw ApiError::not_found("Articolo non trovato.");
  json::array locations;
  std::vector<std::int64_t> ids;
  // The row ids are collected first, ordered by warehouse name, location coordinates and then id.
  // The inner joins leave out any stock row whose warehouse or location row is missing.
  ctx.db().each(
      "SELECT s.id FROM warehouse_stock s JOIN warehouse_warehouse w ON w.id = s.warehouse_id JOIN warehouse_location l "
      "ON l.id = s.warehouse_location_id WHERE s.item_id = ? AND s.company_id = ? ORDER BY LOWER(w.name), "
      "LOWER(l.coordinates), s.id",
      {id, ctx.company_id()}, [&](const db::RowView& r) { ids.push_back(r.integer(0)); });
  // Each row is read again through the stock collection, so it carries that collection's computed
  // fields. Rows that find_record does not return are skipped.
  for (auto stock_id : ids)
    if (auto row = resource::find_record(ctx, *k.stock, stock_id)) locations.push_back(std::move(*row));
  return json_reply(json::object{{"item", std::move(*item)}, {"locations", std::move(locations)}});
}

}  // namespace

// Each list is built once, on first call. In each pair the first value is the stored code and the
// second is the Italian label.
const Choices& item_types() {
  static const Choices c = {{"STOCK", "A magazzino"}, {"NON_STOCK", "Non a magazzino"}};
  return c;
}
const Choices& expense_types() {
  static const Choices c = {{"OPEX", "OPEX (spesa operativa)"}, {"CAPEX", "CAPEX (investimento)"}};
  return c;
}
const Choices& warehouse_roles() {
  static const Choices c = {{"STORAGE", "Stoccaggio"},   {"SPARE_PARTS", "Ricambi"}, {"LOGISTICS", "Logistico"},
                            {"PRODUCTION", "Produzione"}, {"TRANSIT", "Transito"}};
  return c;
}

std::shared_ptr<Collection> category_collection() {
  auto c = std::make_shared<Collection>();
  c->path = "/warehouse/categories";
  c->table = "warehouse_category";
  c->permission = "warehouse.item";
  c->app = "warehouse";
  c->model = "ItemCategory";
  c->label_field = "name";
  // The category code is unique and at most 30 characters. generated_code reduces it to letters
  // and digits for the middle part of item codes.
  c->fields = {
      Field::text("code", "Codice").mark_required().mark_unique().mark_searchable().mark_sortable().with_max_length(30).with_example("CUS"),
      Field::text("name", "Nome").mark_required().mark_searchable().with_max_length(200).with_example("Cuscinetti"),
      Field::boolean("is_active", "Attiva").with_default(true),
  };
  c->default_sort = {"code"};
  c->duplicate_message = "Esiste già una categoria con questo codice.";
  return c;
}

std::shared_ptr<Collection> warehouse_collection() {
  auto c = std::make_shared<Collection>();
  c->path = "/warehouse/warehouses";
  c->table = "warehouse_warehouse";
  c->permission = "warehouse.warehouse";
  c->app = "warehouse";
  c->model = "Warehouse";
  c->label_field = "name";
  c->fields = {
      Field::text("name", "Nome").mark_required().mark_unique().mark_searchable().mark_sortable().with_max_length(200),
      Field::text("warehouse_role", "Ruolo").with_default("STORAGE").with_max_length(30),
      Field::text("description", "Descrizione").with_max_length(1000),
      Field::boolean("is_active", "Attivo").with_default(true),
  };
  c->default_sort = {"name"};
  // Forms of every module choose a warehouse.
  c->picker_fields = {"name", "is_active"};
  // "only_active" restricts listings to warehouses whose is_active is true.
  c->filters = {QueryFilter{"only_active", "warehouse_warehouse.is_active", true}};
  c->references = {
      Reference{"warehouse_movement", "warehouse_id", "Il magazzino ha {n} movimenti: non può essere eliminato."},
      Reference{"warehouse_movement", "destination_warehouse_id",
                "Il magazzino è la destinazione di {n} movimenti: non può essere eliminato."}};
  c->duplicate_message = "Esiste già un magazzino con questo nome.";
  c->validate = validate_warehouse;
  return c;
}

std::shared_ptr<Collection> item_collection() {
  auto c = std::make_shared<Collection>();
  c->path = "/warehouse/items";
  c->table = "warehouse_item";
  c->permission = "warehouse.item";
  c->app = "warehouse";
  c->model = "Item";
  c->label_field = "name";
  // Every decimal made by this helper defaults to the string "0", so a new item without costs or
  // levels stores zeros rather than nulls.
  auto decimal = [](const char* name, const char* label) { return Field::decimal(name, label).with_default("0"); };
  c->fields = {
      Field::integer("warehouse_id", "Magazzino")
          .mark_required()
          .mark_filterable()
          .references("warehouse_warehouse", "Il magazzino è il magazzino di {n} articoli: non può essere eliminato.")
          .when_not_found("Magazzino non trovato."),
      Field::computed_from("warehouse_name", "Magazzino", FieldType::kText,
                           "(SELECT w.name FROM warehouse_warehouse w WHERE w.id = warehouse_item.warehouse_id)"),
      Field::text("internal_code", "Codice interno")
          .mark_unique()
          .mark_searchable()
          .mark_sortable()
          .mark_nullable()
          .with_max_length(60),
      Field::text("name", "Nome").mark_required().mark_searchable().mark_sortable().with_max_length(300),
      Field::text("description", "Descrizione").with_max_length(1000),
      Field::text("item_type", "Tipo").with_default("STOCK").mark_filterable().with_max_length(20),
      Field::text("expense_type", "Natura CAPEX/OPEX").with_default("OPEX").with_max_length(20),
      Field::integer("unit_of_measure_id", "Unità di misura")
          .mark_nullable()
          .references("asset_um", "L'unità di misura è usata da {n} articoli di magazzino.")
          .when_not_found("Unità di misura non trovata."),
      Field::computed_from("um_symbol", "UM", FieldType::kText,
                           "(SELECT u.symbol FROM asset_um u WHERE u.id = warehouse_item.unit_of_measure_id)"),
      Field::integer("category_id", "Categoria")
          .mark_nullable()
          .mark_filterable()
          .references("warehouse_category", "La categoria è usata da {n} articoli: non può essere eliminata.")
          .when_not_found("Categoria non trovata."),
      Field::computed_from("category_name", "Categoria", FieldType::kText,
                           "(SELECT k.name FROM warehouse_category k WHERE k.id = warehouse_item.category_id)"),
      Field::text("manufacturer", "Produttore").with_max_length(200),
      Field::text("manufacturer_part_number", "Part number").mark_searchable().with_max_length(200),
      Field::text("barcode", "Barcode").with_max_length(200),
      decimal("unit_cost", "Costo unitario"),
      Field::text("store_strategy", "Strategia prelievo").with_default("FIFO").with_max_length(10),
      decimal("minimum_stock_level", "Scorta minima"),
      decimal("reorder_point", "Punto di riordino"),
      decimal("reorder_quantity", "Q.ta' di riordino"),
      Field::boolean("reorder_check_enabled", "Controllo riordino"),
      Field::text("notes", "Note").with_max_length(20000),
      Field::boolean("is_active", "Attivo").with_default(true),
      Field::decimal("total_stock", "Giacenza").mark_read_only(),
      Field::boolean("needs_reorder", "Da riordinare").mark_read_only(),
  };
  // These indexes point at internal_code and name in the list above. Inserting a field before them
  // would move the examples onto the wrong fields. The empty example shows that the code may be
  // left blank.
  c->fields[2].example = "";
  c->fields[3].example = "Cuscinetto 6204 2RS";
  c->default_sort = {"name"};
  c->picker_fields = {"internal_code", "name",      "item_type",     "total_stock", "unit_cost",
                      "um_symbol",     "warehouse_id", "warehouse_name", "is_active"};
  // "below_reorder" filters on the stored needs_reorder column, so it is only as current as
  // validate_item and the movement engine keep it.
  c->filters = {QueryFilter{"only_active", "warehouse_item.is_active", true},
                QueryFilter{"below_reorder", "warehouse_item.needs_reorder", true}};
  // Deleting an item that has any movement is refused; its message points to deactivation instead.
  c->references = {Reference{"warehouse_movement", "item_id",
                             "L'articolo ha {n} movimenti di magazzino: non può essere eliminato (disattivarlo)."}};
  c->duplicate_message = "Esiste già un articolo con questo codice interno.";
  c->validate = validate_item;
  // The generic detail route is off. register_item_routes adds a GET on the same path that also
  // returns the locations.
  c->routes.get = false;  // the detail adds where the item lies
  return c;
}

void register_item_routes(Router& router, const Catalogue& catalogue) {
  // The lambda captures its own copy of the catalogue, so it does not depend on the caller's
  // argument living on.
  Catalogue k = catalogue;
  router.add("GET", "/warehouse/items/{id}", Access::permission_code("warehouse.item.read"),
             [k](RequestContext& ctx) { return item_detail(ctx, k); });
  // Placements without stock go with the item; stock that is still there holds it.
  auto stock = catalogue.stock;
  catalogue.items->before_delete = [stock](RequestContext& ctx, const json::object& item) {
    std::int64_t id = item.at("id").as_int64();
    std::int64_t held = 0;
    std::vector<std::int64_t> empty;
    // Any non-zero quantity, negative or positive, counts as held. A quantity that cannot be read
    // counts as zero, so that row is removed.
    ctx.db().each("SELECT id, quantity FROM warehouse_stock WHERE item_id = ?", {id}, [&](const db::RowView& r) {
      if (Decimal::from_db(r.text(1)).value_or(Decimal()) != Decimal())
        ++held;
      else
        empty.push_back(r.integer(0));
    });
    // For example, two rows with stock give "L'articolo ha giacenza in 2 ubicazioni"; one row
    // gives the singular "ubicazione".
    if (held)
      throw ApiError::conflict("L'articolo ha giacenza in " + std::to_string(held) +
                               (held == 1 ? " ubicazione" : " ubicazioni") + ": non può essere eliminato.");
    // Stock is checked for every row first, and only then are the empty placements deleted. They
    // are deleted through the stock collection rather than by a direct SQL delete.
    for (auto row : empty) resource::delete_record(ctx, *stock, row);
  };
}

// Raises a validation error on `field` when no row with this id exists in `table` for the caller's
// company. The table name is joined into the SQL text.
void require_own(RequestContext& ctx, const char* table, std::int64_t id, std::string_view field,
                 const std::string& message) {
  if (ctx.db().query(std::string("SELECT 1 FROM ") + table + " WHERE id = ? AND company_id = ?", {id, ctx.company_id()}).empty())
    throw ApiError::validation(field, message);
}

// Strings are parsed as decimals and int64 values are converted exactly. Other numbers, such as
// doubles or unsigned values, are serialised and passed through plain_number before parsing.
// Booleans, null, arrays and objects give nullopt.
std::optional<Decimal> decimal_in(const json::value& v) {
  if (v.is_string()) return Decimal::parse(v.as_string());
  if (v.is_int64()) return Decimal::from_int(v.as_int64());
  // Serialising goes through the JSON text of the number, so a double is read the way boost::json
  // writes it.
  if (v.is_number()) return Decimal::parse(resource::plain_number(json::serialize(v)));
  return std::nullopt;
}

// Spaces, tabs, CR and LF are trimmed from both ends: "  A1 \n" gives "A1". A missing field, a
// non-string, or text that is only whitespace gives an empty string.
std::string text_of(const json::object& values, std::string_view field) {
  auto it = values.find(field);
  if (it == values.end() || !it->value().is_string()) return {};
  std::string_view s = it->value().as_string();
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

}  // namespace keldra::warehouse
