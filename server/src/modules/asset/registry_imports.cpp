// Spreadsheet imports of the registry. Codes and cost centres are plain lists; assets and
// resources name their code, type, parent and cost centre by text, as people write them.
#include <boost/json/value.hpp>

#include "core/api_error.hpp"
#include "core/services.hpp"
#include "modules/asset/registry.hpp"
#include "request/context.hpp"

namespace keldra::asset {
namespace {

namespace json = boost::json;
using Cells = std::map<std::string, std::string>;

// Each of the four lookups compares text case-insensitively within the caller's company, so a cell
// written as "lo#stb001" finds the code stored as "LO#STB001".
constexpr const char* kCodeByText = "SELECT id FROM asset_code WHERE company_id = ? AND LOWER(code_id) = LOWER(?)";
// Finds a parent asset through the text of its code, which is how a row names its parent, rather
// than through a numeric id.
constexpr const char* kAssetByCode =
    "SELECT a.id FROM asset_asset a JOIN asset_code c ON c.id = a.code_id WHERE a.company_id = ? AND LOWER(c.code_id) "
    "= LOWER(?)";
constexpr const char* kCostCentreByCode =
    "SELECT id FROM asset_cost_centre WHERE company_id = ? AND LOWER(code) = LOWER(?)";
// Also returns the type's prefix (column 1), which a resource row with no code needs in order to
// get the next free code of that type.
constexpr const char* kTypeByIdentifier =
    "SELECT id, prefix FROM asset_resource_type WHERE company_id = ? AND LOWER(type_id) = LOWER(?)";

// Reads one column of a row and strips spaces, tabs and line breaks at both ends. A missing column
// and an all-blank cell both give an empty string, which the row handlers read as "not given".
// Example: "  LOC\r\n" gives "LOC".
std::string cell(const Cells& cells, const std::string& field) {
  auto it = cells.find(field);
  if (it == cells.end()) return {};
  const std::string& s = it->second;
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Runs one of the lookups above with the company as the first parameter and the text as the
// second. It returns the first row's id, or nothing when no row matches.
std::optional<std::int64_t> id_of(RequestContext& ctx, const char* sql, const std::string& text) {
  auto r = ctx.db().query(sql, {ctx.company_id(), text});
  if (r.empty()) return std::nullopt;
  return r.first().integer(0);
}

// A code written in a row: taken when it already exists (and is free), created otherwise.
json::object code_choice(RequestContext& ctx, const std::string& code, const std::string& description) {
  // The code member takes one of two shapes: an existing code is sent by its id, and anything else
  // is sent as the text and description of a new code.
  if (auto id = id_of(ctx, kCodeByText, code)) return {{"id", *id}};
  return {{"code_id", code}, {"description", description}};
}

// Each row becomes one create_record call on the asset collection, with the body built from the
// cells.
ImportKind asset_import(std::shared_ptr<const Collection> assets) {
  ImportKind k;
  k.kind = "assets";
  k.permission = "asset.asset.create";
  // The example is a complete top-level location, so the template imports as it stands.
  k.columns = {{"Codice", "code", true, "LO#STB001"},
               {"Descrizione", "description", true, "Stabilimento di Padova"},
               {"Tipo", "type", true, "LOC"},
               {"Parent", "parent", false, ""},
               {"Centro di costo", "cost_centre", false, ""}};
  // The collection's shared pointer is captured by value, so the collection stays alive as long as
  // the import does.
  k.create_row = [assets](RequestContext& ctx, const Cells& cells) {
    std::string code = cell(cells, "code");
    // The code is checked first, so a row without one reports on "code" before any lookup runs.
    if (code.empty()) throw ApiError::validation("code", "Manca il codice.");
    // The type travels as the text written in the cell. The description is only used if the code
    // turns out to be new.
    json::object body{{"type", cell(cells, "type")}, {"code", code_choice(ctx, code, cell(cells, "description"))}};
    if (std::string parent = cell(cells, "parent"); !parent.empty()) {
      // The parent is looked up in the database when this row runs. A parent that is not stored
      // yet at that moment fails the row.
      auto id = id_of(ctx, kAssetByCode, parent);
      if (!id)
        throw ApiError::validation("parent_id",
                                   "Parent " + parent + " non trovato: va creato prima, anche in una riga sopra.");
      body["parent_id"] = *id;
    }
    // A cost centre is named by its code and sent as the numeric cost_centre_parent_id.
    if (std::string cc = cell(cells, "cost_centre"); !cc.empty()) {
      auto id = id_of(ctx, kCostCentreByCode, cc);
      if (!id) throw ApiError::validation("cost_centre_parent_id", "Centro di costo " + cc + " inesistente.");
      body["cost_centre_parent_id"] = *id;
    }
    resource::create_record(ctx, *assets, body);
  };
  return k;
}

// The columns match the resource list's export, and each row becomes one create_record call on the
// resource collection.
ImportKind resource_import(std::shared_ptr<const Collection> resources) {
  ImportKind k;
  k.kind = "resources";
  k.permission = "asset.resource.create";
  // Headings as the list's export writes them, so that an export can be completed and read back.
  k.columns = {{"Codice", "code", false, ""},
               {"Tipo", "type", true, "RTYPE003"},
               {"Nome", "name", true, "Cantina Colli Euganei S.r.l."},
               {"Cognome", "lastname", false, ""},
               {"Via", "street", false, "Via Roma"},
               {"Civico", "street_number", false, "12"},
               {"CAP", "zip_code", false, "35031"},
               {"Citta", "city", false, "Abano Terme"},
               {"Provincia", "province", false, "PD"},
               {"Regione", "region", false, "Veneto"},
               {"Paese", "country", false, "IT"},
               {"P.IVA/CF", "cf_piva", false, ""},
               {"IBAN", "iban", false, ""},
               {"Email", "email", false, "info@colli.example"},
               {"PEC", "pec", false, ""},
               {"Telefono", "phone", false, ""},
               {"Cellulare", "mobile", false, ""},
               {"Codice destinatario SDI", "codice_destinatario", false, ""}};
  k.create_row = [resources](RequestContext& ctx, const Cells& cells) {
    // The system types are stored first, so a row naming one of them finds it even in a company
    // that has never used resources.
    ensure_system_resource_types(ctx);
    std::string type = cell(cells, "type");
    auto t = ctx.db().query(kTypeByIdentifier, {ctx.company_id(), type});
    // An identifier that matches no type fails the row before any field is read.
    if (t.empty()) throw ApiError::validation("type_id", "Tipo di risorsa " + type + " inesistente.");
    json::object body{{"type_id", t.first().integer(0)}};
    // Every listed field is written, and blank cells become empty strings rather than being left
    // out of the body.
    for (const char* f : {"name", "lastname", "street", "street_number", "zip_code", "city", "province", "region",
                          "country", "cf_piva", "iban", "email", "pec", "phone", "mobile", "codice_destinatario"})
      body[f] = cell(cells, f);
    // Without a code, the next free one of the type.
    std::string code = cell(cells, "code");
    // Column 1 of the type row is its prefix, so the generated code uses the letters of the row's
    // type.
    if (code.empty()) code = next_free_code(ctx, t.first().text(1), "");
    // A generated code also goes through code_choice, so an existing code with that text is sent
    // by id.
    body["code"] = code_choice(ctx, code, "");
    resource::create_record(ctx, *resources, body);
  };
  return k;
}

}  // namespace

// Codes and cost centres are plain lists, so they use the generic import built from their
// collections. Assets and resources add the row handlers above, which resolve names written as
// text into ids.
void register_registry_imports(Services& services, const Registry& registry) {
  resource::register_import(services.imports, registry.codes, "codes");
  resource::register_import(services.imports, registry.cost_centres, "cost-centres");
  services.imports.add(asset_import(registry.assets));
  services.imports.add(resource_import(registry.resources));
}

}  // namespace keldra::asset
