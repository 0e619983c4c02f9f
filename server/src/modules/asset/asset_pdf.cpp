// The printed asset sheet: what the detail screen shows (code, place in the tree, cost centres,
// work zone) and the asset's children, read with the same loading code as the detail.
#include "core/clock.hpp"
#include "core/printables.hpp"
#include "core/services.hpp"
#include "modules/asset/registry.hpp"
#include "render/pdf.hpp"

namespace keldra::asset {
namespace {

// "Linea · profondità 3"; assets outside the functional locations have a depth only.
std::string level_text(std::string_view label, int depth) {
  // For example, "Linea" and depth 3 give "Linea · profondità 3", and an empty label gives
  // "Profondità 3".
  std::string n = std::to_string(depth);
  return label.empty() ? "Profondità " + n : std::string(label) + " · profondità " + n;
}

std::string version_text(const AssetRow& row) {
  auto instant = parse_utc_iso(row.updated_at);
  // If the stored timestamp does not parse, it is printed as stored instead of being left out.
  return std::to_string(row.version) + " · aggiornato " + (instant ? local_date_time(*instant) : row.updated_at);
}

pdf::FieldGrid zone_fields(const WorkZone& zone) {
  std::string coordinates;
  // Coordinates appear only when both latitude and longitude are present.
  if (zone.latitude && zone.longitude)
    coordinates = coordinate_text(*zone.latitude) + ", " + coordinate_text(*zone.longitude);
  return pdf::FieldGrid{{{"Indirizzo", zone.address},
                         {"Coordinate", coordinates},
                         {"Raggio", std::to_string(zone.radius_m) + " m"},
                         {"Tag NFC", zone.nfc_tag}},
                        2};
}

PrintedRecord asset_sheet(RequestContext& ctx, std::int64_t id) {
  std::vector<AssetRow> chain = load_chain(ctx, id);
  std::vector<Position> positions;
  // Positions are built root first, each from the one before, mirroring label_values.
  for (const auto& row : chain) positions.push_back(position_of(row, positions.empty() ? nullptr : &positions.back()));
  const AssetRow& self = chain.back();
  const Position& pos = positions.back();
  // The second-to-last row is the direct parent; a top-level asset has none.
  const AssetRow* parent = chain.size() > 1 ? &chain[chain.size() - 2] : nullptr;
  const AssetType* type = find_asset_type(self.type);

  std::string path;
  // The path skips the asset itself: a chain A, B, C gives "A › B", and a single row gives an
  // empty path shown as "Primo livello".
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) path += (i ? " › " : "") + chain[i].code_text;

  pdf::Document doc;
  doc.title = "Scheda asset " + pos.full_code;
  doc.subtitle = self.code_description;
  doc.blocks.emplace_back(pdf::Heading{"Dati"});
  doc.blocks.emplace_back(pdf::FieldGrid{{{"Codice", self.code_text},
                                          {"Descrizione", self.code_description},
                                          {"Functional location", pos.full_code},
                                          {"Tipo", type ? std::string(type->label) : self.type},
                                          {"Livello", level_text(level_label(self, parent), pos.depth)},
                                          {"Centro di costo", self.cost_centre_code},
                                          {"CC derivato", pos.derived_cost_centre},
                                          {"Percorso", path.empty() ? "Primo livello" : path},
                                          {"Versione", version_text(self)}},
                                         2});

  auto zone = load_work_zone(ctx, id);
  // The work zone section is left out when the zone has no full coordinates, address or NFC tag.
  if (zone && ((zone->latitude && zone->longitude) || !zone->address.empty() || !zone->nfc_tag.empty())) {
    doc.blocks.emplace_back(pdf::Heading{"Zona di lavoro"});
    doc.blocks.emplace_back(zone_fields(*zone));
  }

  auto children = load_children(ctx, id);
  doc.blocks.emplace_back(pdf::Heading{"Figli (" + std::to_string(children.size()) + ")"});
  pdf::Table table{{{"Codice", 2}, {"Descrizione", 4}, {"Centro di costo", 2.5}, {"Figli", 1, pdf::Align::kRight}},
                   {},
                   "Nessun asset figlio."};
  table.rows.reserve(children.size());
  for (const auto& child : children)
    table.rows.push_back(
        {child.code_text, child.code_description, child.cost_centre_code, std::to_string(child.children_count)});
  doc.blocks.emplace_back(std::move(table));

  // The file name uses the full code, so it matches the document title.
  return PrintedRecord{std::move(doc), "scheda-asset-" + pos.full_code + ".pdf"};
}

}  // namespace

void register_asset_printable(Services& services) {
  services.printables.add({"asset", "asset.asset.read", false, asset_sheet});
}

}  // namespace keldra::asset
