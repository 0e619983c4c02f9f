// What an item prints: its sheet (data, where it lies, its latest movements) and the labels of
// items and locations.
#include <boost/json.hpp>

#include <algorithm>

#include "core/amount_text.hpp"
#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/printables.hpp"
#include "core/services.hpp"
#include "modules/warehouse/warehouse.hpp"
#include "request/context.hpp"

namespace keldra::warehouse {
namespace {

// Caps the movement rows on the sheet; it is used both in the SQL LIMIT and in the heading text.
constexpr int kSheetMovements = 20;

// Text that does not parse as a Decimal, including an empty column, prints as a
// default-constructed Decimal instead of failing.
std::string number_text(const std::string& db_text) {
  return stock::quantity_text(Decimal::from_db(db_text).value_or(Decimal()));
}

// Same fallback as number_text, but formatted as money.
std::string money_text(const std::string& db_text) {
  return keldra::money_text(Decimal::from_db(db_text).value_or(Decimal()));
}

// Builds the PDF sheet. The item is looked up by id and company, so an id from another company
// reads as not found. The category is printed as "code — name", or empty when the item has none,
// because concatenating with NULL yields NULL and COALESCE then gives ''.
PrintedRecord item_sheet(RequestContext& ctx, std::int64_t id) {
  auto r = ctx.db().query(
      "SELECT COALESCE(i.internal_code, '') AS code, i.name, i.description, i.item_type, i.expense_type, "
      "w.name AS warehouse, COALESCE(k.code || ' — ' || k.name, '') AS category, COALESCE(u.symbol, '') AS um, "
      "i.manufacturer, i.manufacturer_part_number, i.barcode, i.unit_cost, i.store_strategy, i.minimum_stock_level, "
      "i.reorder_point, i.reorder_quantity, i.reorder_check_enabled, i.total_stock, i.is_active, i.notes "
      "FROM warehouse_item i "
      "JOIN warehouse_warehouse w ON w.id = i.warehouse_id LEFT JOIN warehouse_category k ON k.id = i.category_id "
      "LEFT JOIN asset_um u ON u.id = i.unit_of_measure_id WHERE i.id = ? AND i.company_id = ?",
      {id, ctx.company_id()});
  if (r.empty()) throw ApiError::not_found("Articolo non trovato.");
  const auto& row = r.first();
  std::string code = row.text("code");
  std::string um = row.text("um");
  // Adds the unit symbol after the quantity, e.g. "24 pz", or shows the bare number when the item
  // has no unit.
  auto with_um = [&](const std::string& q) { return number_text(q) + (um.empty() ? "" : " " + um); };
  auto yes_no = [&](std::string_view column) { return row.boolean(column) ? "sì" : "no"; };

  pdf::Document doc;
  // Falls back to the item name when there is no internal code, so the title is never just
  // "Articolo ".
  doc.title = "Articolo " + (code.empty() ? row.text("name") : code);
  doc.subtitle = row.text("name");
  doc.blocks.emplace_back(pdf::Heading{"Dati"});
  doc.blocks.emplace_back(pdf::FieldGrid{{{"Codice interno", code.empty() ? "senza codice" : code},
                                          {"Nome", row.text("name")},
                                          {"Descrizione", row.text("description")},
                                          {"Tipo", row.text("item_type")},
                                          {"Natura", row.text("expense_type")},
                                          {"Magazzino", row.text("warehouse")},
                                          {"Categoria", row.text("category")},
                                          {"Unità di misura", um},
                                          {"Produttore", row.text("manufacturer")},
                                          {"Part number", row.text("manufacturer_part_number")},
                                          {"Barcode", row.text("barcode")},
                                          {"Costo unitario", money_text(row.text("unit_cost"))},
                                          {"Strategia prelievo", row.text("store_strategy")},
                                          {"Scorta minima", with_um(row.text("minimum_stock_level"))},
                                          {"Punto di riordino", with_um(row.text("reorder_point"))},
                                          {"Q.ta' di riordino", with_um(row.text("reorder_quantity"))},
                                          {"Controllo riordino", yes_no("reorder_check_enabled")},
                                          {"Giacenza totale", with_um(row.text("total_stock"))},
                                          {"Attivo", yes_no("is_active")}},
                                         2});
  // The notes heading and block appear only when the item has notes.
  if (!row.text("notes").empty()) {
    doc.blocks.emplace_back(pdf::Heading{"Note"});
    doc.blocks.emplace_back(pdf::Notes{row.text("notes")});
  }

  // Columns are given with relative widths; the last member is the text shown when the table has
  // no rows.
  pdf::Table places{{{"Magazzino", 3}, {"Ubicazione", 2.5}, {"Quantità", 1.5, pdf::Align::kRight},
                     {"Costo", 1.5, pdf::Align::kRight}, {"Note", 3}},
                    {},
                    "Nessuna collocazione."};
  // Lists stock rows sorted case-insensitively by store, then by location, with the id breaking
  // ties. The inner join on location leaves out stock rows with no location.
  ctx.db().each(
      "SELECT w.name, l.coordinates, s.quantity, s.unit_cost, s.is_default, s.notes FROM warehouse_stock s "
      "JOIN warehouse_warehouse w ON w.id = s.warehouse_id JOIN warehouse_location l ON l.id = s.warehouse_location_id "
      "WHERE s.item_id = ? ORDER BY LOWER(w.name), LOWER(l.coordinates), s.id",
      {id}, [&](const db::RowView& s) {
        std::string where(s.text(1));
        // Accepts both "1" and "t" as the text of a true boolean.
        if (s.text(4) == "1" || s.text(4) == "t") where += " (predefinita)";
        places.rows.push_back({std::string(s.text(0)), where, with_um(std::string(s.text(2))),
                               money_text(std::string(s.text(3))), std::string(s.text(5))});
      });
  // Comes after the query so that the count in the heading matches the rows already collected.
  doc.blocks.emplace_back(pdf::Heading{"Giacenze (" + std::to_string(places.rows.size()) + ")"});
  doc.blocks.emplace_back(std::move(places));

  pdf::Table moves{{{"Data", 2.2}, {"Numero", 2.2}, {"Tipo", 1.6}, {"Quantità", 1.4, pdf::Align::kRight},
                    {"Riferimento", 2.6}},
                   {},
                   "Nessun movimento."};
  // Newest first, with id DESC ordering movements that share a timestamp.
  ctx.db().each(
      "SELECT movement_date, number, movement_type, quantity, reference_number FROM warehouse_movement WHERE item_id = ? "
      "ORDER BY movement_date DESC, id DESC LIMIT " + std::to_string(kSheetMovements),
      {id}, [&](const db::RowView& m) {
        // A date that does not parse as UTC ISO is printed as stored.
        auto at = parse_utc_iso(m.text(0));
        moves.rows.push_back({at ? local_date_time(*at) : std::string(m.text(0)), std::string(m.text(1)),
                              std::string(m.text(2)), with_um(std::string(m.text(3))), std::string(m.text(4))});
      });
  doc.blocks.emplace_back(pdf::Heading{"Ultimi movimenti (al più " + std::to_string(kSheetMovements) + ")"});
  doc.blocks.emplace_back(std::move(moves));
  // The file is named after the internal code, or "articolo.pdf" when the item has none.
  return PrintedRecord{std::move(doc), (code.empty() ? std::string("articolo") : code) + ".pdf"};
}

// Returns label values by column position; the keys must match the fields declared for "item" in
// register_warehouse_label_sources.
LabelValues item_label(RequestContext& ctx, std::int64_t id) {
  auto r = ctx.db().query(
      "SELECT COALESCE(i.internal_code, ''), i.name, i.barcode, i.manufacturer_part_number, COALESCE(u.symbol, ''), "
      "w.name FROM warehouse_item i JOIN warehouse_warehouse w ON w.id = i.warehouse_id LEFT JOIN asset_um u ON u.id = "
      "i.unit_of_measure_id WHERE i.id = ? AND i.company_id = ?",
      {id, ctx.company_id()});
  if (r.empty()) throw ApiError::not_found("Articolo non trovato.");
  const auto& row = r.first();
  return {{"code", row.text(0)}, {"name", row.text(1)},  {"barcode", row.text(2)},
          {"part_number", row.text(3)}, {"um", row.text(4)}, {"warehouse", row.text(5)}};
}

// Same company check as the item label, returning the location's coordinates as its code together
// with its barcode and position parts.
LabelValues location_label(RequestContext& ctx, std::int64_t id) {
  auto r = ctx.db().query(
      "SELECT l.coordinates, w.name, l.barcode, l.aisle, l.bin, l.level FROM warehouse_location l JOIN "
      "warehouse_warehouse w ON w.id = l.warehouse_id WHERE l.id = ? AND l.company_id = ?",
      {id, ctx.company_id()});
  if (r.empty()) throw ApiError::not_found("Ubicazione non trovata.");
  const auto& row = r.first();
  return {{"code", row.text(0)}, {"warehouse", row.text(1)}, {"barcode", row.text(2)},
          {"aisle", row.text(3)}, {"bin", row.text(4)},       {"level", row.text(5)}};
}

}  // namespace

// Registers the sheet under kind "item", visible only to users with warehouse.item.read.
void register_item_printable(Services& services) {
  services.printables.add({"item", "warehouse.item.read", false, item_sheet});
}

// Each source lists its fields with sample values, which stand in for real data when no record is
// chosen. Its values function returns the real values under the same keys for a given id.
void register_warehouse_label_sources(Services& services) {
  services.label_sources.add({
      .kind = "item",
      .permission = "warehouse.item.read",
      .fields = {"code", "name", "barcode", "part_number", "um", "warehouse"},
      .sample = {{"code", "ITM_SKF-CUS_00001"},
                 {"name", "Cuscinetto 6204 2RS"},
                 {"barcode", "8001234567890"},
                 {"part_number", "6204-2RSH"},
                 {"um", "pz"},
                 {"warehouse", "Magazzino centrale"}},
      .values = item_label,
  });
  services.label_sources.add({
      .kind = "location",
      .permission = "warehouse.location.read",
      .fields = {"code", "warehouse", "barcode", "aisle", "bin", "level"},
      .sample = {{"code", "A-01-1"},
                 {"warehouse", "Magazzino centrale"},
                 {"barcode", "LOC-A-01-1"},
                 {"aisle", "A"},
                 {"bin", "01"},
                 {"level", "1"}},
      .values = location_label,
  });
}

}  // namespace keldra::warehouse
