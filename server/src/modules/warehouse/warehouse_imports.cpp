// Spreadsheet imports of the warehouse: items (with their warehouse, category and unit named as
// people write them) and initial stock, which posts one receipt per row through the engine.
#include <boost/json.hpp>

#include "core/api_error.hpp"
#include "core/services.hpp"
#include "modules/warehouse/warehouse.hpp"
#include "request/context.hpp"

namespace keldra::warehouse {
namespace {

namespace json = boost::json;
using Cells = std::map<std::string, std::string>;

// Reads a cell by its field name, giving "" when the sheet has no such column; the raw text is
// passed through text_of so a cell is read by the same rule as a stored or body value.
std::string cell(const Cells& cells, const std::string& field) {
  auto it = cells.find(field);
  if (it == cells.end()) return {};
  return text_of(json::object{{"v", it->second}}, "v");
}

// The query must take exactly two parameters, the company first and the text second; the id comes
// from the first column of the first row it yields, and no row gives nullopt.
std::optional<std::int64_t> find_id(RequestContext& ctx, const char* sql, const std::string& text) {
  auto r = ctx.db().query(sql, {ctx.company_id(), text});
  if (r.empty()) return std::nullopt;
  return r.first().integer(0);
}

// Matches the name case-insensitively within the company and ignores is_active, so an inactive
// warehouse can still be named; an unknown name fails on `field`, which each caller sets to its
// own column.
std::int64_t warehouse_named(RequestContext& ctx, const std::string& name, std::string_view field) {
  auto id = find_id(ctx, "SELECT id FROM warehouse_warehouse WHERE company_id = ? AND LOWER(name) = LOWER(?)", name);
  if (!id) throw ApiError::validation(field, "Magazzino " + name + " inesistente.");
  return *id;
}

// The lambda keeps its own shared pointer to the items collection, so the import can create
// records for as long as the import kind is held.
ImportKind item_import(std::shared_ptr<const Collection> items) {
  ImportKind k;
  k.kind = "items";
  k.permission = "warehouse.item.create";
  // Headings as the list's export writes them, so that an export can be completed and read back.
  k.columns = {{"Codice", "internal_code", false, ""},
               {"Nome", "name", true, "Cuscinetto 6204 2RS"},
               {"Tipo", "item_type", false, "STOCK"},
               {"Magazzino", "warehouse", false, ""},
               {"Categoria", "category", false, ""},
               {"UM", "um", false, "pz"},
               {"Costo", "unit_cost", false, "4,20"},
               {"Punto riordino", "reorder_point", false, "10"},
               {"Produttore", "manufacturer", false, "SKF"},
               {"Part number", "manufacturer_part_number", false, "6204-2RSH"},
               {"Barcode", "barcode", false, ""},
               {"Descrizione", "description", false, ""}};
  k.create_row = [items](RequestContext& ctx, const Cells& cells) {
    json::object body;
    // These text fields are always put in the body, as "" when the cell is empty or the column is
    // missing.
    for (const char* f : {"internal_code", "name", "item_type", "manufacturer", "manufacturer_part_number", "barcode",
                          "description"})
      body[f] = cell(cells, f);
    // Numbers go in only when written, so an empty cell leaves the field out of the body instead
    // of sending "".
    for (const char* f : {"unit_cost", "reorder_point"})
      if (std::string v = cell(cells, f); !v.empty()) body[f] = v;
    // Writing a reorder point also turns its check on; an empty cell leaves the flag out of the
    // body.
    if (!cell(cells, "reorder_point").empty()) body["reorder_check_enabled"] = true;
    // Without a warehouse, the first one, as the form proposes.
    if (std::string w = cell(cells, "warehouse"); !w.empty()) {
      body["warehouse_id"] = warehouse_named(ctx, w, "warehouse_id");
    } else {
      // Only active warehouses qualify, sorted by lower-cased name and then id, so "Beta" and
      // "alfa" give "alfa".
      auto first = ctx.db().query(
          "SELECT id FROM warehouse_warehouse WHERE company_id = ? AND is_active ORDER BY LOWER(name), id LIMIT 1",
          {ctx.company_id()});
      // With no active warehouse in the company, every row that leaves the column empty fails
      // here.
      if (first.empty()) throw ApiError::validation("warehouse_id", "Nessun magazzino: crearne uno prima.");
      body["warehouse_id"] = first.first().integer(0);
    }
    if (std::string c = cell(cells, "category"); !c.empty()) {
      // A category can be named by its code or its name, in any case; when several match, the
      // lowest id wins.
      auto r = ctx.db().query(
          "SELECT id FROM warehouse_category WHERE company_id = ? AND (LOWER(code) = LOWER(?) OR LOWER(name) = LOWER(?)) "
          "ORDER BY id LIMIT 1",
          {ctx.company_id(), c, c});
      std::optional<std::int64_t> id;
      if (!r.empty()) id = r.first().integer(0);
      if (!id) throw ApiError::validation("category_id", "Categoria " + c + " inesistente.");
      body["category_id"] = *id;
    }
    if (std::string u = cell(cells, "um"); !u.empty()) {
      // The unit is matched by its symbol, so "PZ" finds "pz".
      auto id = find_id(ctx, "SELECT id FROM asset_um WHERE company_id = ? AND LOWER(symbol) = LOWER(?)", u);
      if (!id) throw ApiError::validation("unit_of_measure_id", "Unità di misura " + u + " inesistente.");
      body["unit_of_measure_id"] = *id;
    }
    // The body is created through the same items collection that install hands to the item routes.
    resource::create_record(ctx, *items, body);
  };
  return k;
}

ImportKind stock_import() {
  ImportKind k;
  k.kind = "stock";
  k.permission = "warehouse.movement.create";
  // Only the item code and the quantity are marked true; the other columns may be left empty.
  k.columns = {{"Codice articolo", "item", true, "ITM_SKF-CUS_00001"},
               {"Quantità", "quantity", true, "25"},
               {"Magazzino", "warehouse", false, ""},
               {"Ubicazione", "location", false, ""},
               {"Costo", "unit_cost", false, ""},
               {"Riferimento", "reference_number", false, "Giacenza iniziale"}};
  k.create_row = [](RequestContext& ctx, const Cells& cells) {
    std::string code = cell(cells, "item");
    // The item is found by its internal code, in any case, within the company; its own warehouse
    // is the movement's default.
    auto item = ctx.db().query(
        "SELECT id, warehouse_id FROM warehouse_item WHERE company_id = ? AND LOWER(internal_code) = LOWER(?)",
        {ctx.company_id(), code});
    if (item.empty()) throw ApiError::validation("item", "Articolo " + code + " inesistente.");
    stock::Movement m;
    m.movement_type = "IN";
    m.item_id = item.first().integer(0);
    m.warehouse_id = item.first().integer(1);
    // A named warehouse replaces the item's own; the location lookup below depends on this choice,
    // so it must come first.
    if (std::string w = cell(cells, "warehouse"); !w.empty()) m.warehouse_id = warehouse_named(ctx, w, "warehouse");
    auto q = Decimal::parse(cell(cells, "quantity"));
    // Quantities that do not parse or are zero or negative are refused, so "0" and "-3" both fail.
    if (!q || *q <= Decimal())
      throw ApiError::validation("quantity", "Quantità non valida: un numero maggiore di zero, al massimo 4 decimali.");
    m.quantity = *q;
    // A zero cost is accepted and a negative one refused; an empty cell leaves the movement's cost
    // unset.
    if (std::string c = cell(cells, "unit_cost"); !c.empty()) {
      auto cost = Decimal::parse(c);
      if (!cost || *cost < Decimal()) throw ApiError::validation("unit_cost", "Costo non valido.");
      m.unit_cost = *cost;
    }
    if (std::string l = cell(cells, "location"); !l.empty()) {
      // The location is searched by its coordinates, in any case, but only inside the warehouse
      // chosen above.
      auto r = ctx.db().query(
          "SELECT id FROM warehouse_location WHERE warehouse_id = ? AND LOWER(coordinates) = LOWER(?)",
          {m.warehouse_id, l});
      if (r.empty()) throw ApiError::validation("location", "Ubicazione " + l + " inesistente nel magazzino.");
      m.location_id = r.first().integer(0);
    }
    // "IMPORT" is one of the two reference types that install adds.
    m.reference_type = "IMPORT";
    m.reference_number = cell(cells, "reference_number");
    // The ledger is taken inside the write, so the receipt posts through the request's own
    // transaction.
    ctx.write([&] {
      stock::Ledger ledger = ledger_of(ctx);
      stock::apply_movement(ledger, m);
    });
  };
  return k;
}

}  // namespace

// Both kinds are added to the shared import registry; the stock import needs no collection, since
// it posts through the ledger.
void register_warehouse_imports(Services& services, const Catalogue& catalogue) {
  services.imports.add(item_import(catalogue.items));
  services.imports.add(stock_import());
}

}  // namespace keldra::warehouse
