// The records built before this module that carry documents: assets, resources, warehouse items
// and work orders. Modules that come later add their own kinds to the same registry.
#include "core/services.hpp"
#include "modules/documenti/documents.hpp"
#include "request/context.hpp"

namespace keldra::documents {
namespace {

using Path = std::optional<std::vector<std::string>>;

// The record's identifier from `sql` (one text column, the record id then the company as
// parameters), or the fallback "<prefix><id>" when it is empty.
std::function<Path(RequestContext&, std::int64_t)> single(std::string sql, std::string prefix) {
  return [sql = std::move(sql), prefix = std::move(prefix)](RequestContext& ctx, std::int64_t id) -> Path {
    auto r = ctx.db().query(sql, {id, ctx.company_id()});
    if (r.empty()) return std::nullopt;
    std::string ident = r.first().text(0);
    return std::vector<std::string>{ident.empty() ? prefix + std::to_string(id) : ident};
  };
}

}  // namespace

void register_entities(Services& services) {
  auto& reg = services.document_entities;
  reg.add({"asset", "Asset", "asset.asset.read", "Tecnico", "Asset",
           single("SELECT c.code_id FROM asset_asset a JOIN asset_code c ON c.id = a.code_id "
                  "WHERE a.id = ? AND a.company_id = ?",
                  "ASSET-")});
  reg.add({"resource", "Risorsa", "asset.resource.read", "Amministrazione", "Risorse",
           single("SELECT c.code_id FROM asset_resource r JOIN asset_code c ON c.id = r.code_id "
                  "WHERE r.id = ? AND r.company_id = ?",
                  "RES-")});
  reg.add({"item", "Articolo", "warehouse.item.read", "Tecnico", "Articoli",
           single("SELECT COALESCE(internal_code, '') FROM warehouse_item WHERE id = ? AND company_id = ?", "ART-")});
  // Work orders are filed under the functional location of their asset.
  reg.add({"workorder", "WorkOrder", "workorder.workorder.read", "Tecnico", "WorkOrder",
           [](RequestContext& ctx, std::int64_t id) -> Path {
             auto r = ctx.db().query(
                 "SELECT asset_functional_location, asset_code, number FROM workorder_workorder "
                 "WHERE id = ? AND company_id = ?",
                 {id, ctx.company_id()});
             if (r.empty()) return std::nullopt;
             std::string place = r.first().text(0).empty() ? r.first().text(1) : r.first().text(0);
             std::vector<std::string> path;
             if (!place.empty()) path.push_back(place);
             path.push_back(r.first().text(2).empty() ? "WO-" + std::to_string(id) : r.first().text(2));
             return path;
           }});
}

}  // namespace keldra::documents
