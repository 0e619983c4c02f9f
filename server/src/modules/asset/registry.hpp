#pragma once
// What the files of the asset registry share: the asset types and their code patterns, the
// collections, the code choice that assets and resources make, and the asset tree's positions.
#include <boost/json/object.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resource/collection.hpp"

namespace keldra {
class DemoSeed;
class RequestContext;
class Router;
struct Services;
}  // namespace keldra

namespace keldra::asset {

using resource::Collection;

// ---- asset types (asset_types.cpp)

// Functional-location levels, then everything that stands outside the functional locations.
enum class Level { kLocation, kProcess, kArea, kLine, kEquipment, kFree };

struct AssetType {
  std::string_view code;    // "LOC"
  std::string_view label;   // "Location"
  std::string_view prefix;  // "LO": its codes read "LO#…"
  Level level;
};

const std::vector<AssetType>& asset_types();
const AssetType* find_asset_type(std::string_view code);
const AssetType* asset_type_by_prefix(std::string_view prefix);

// Codes, prefixes and identifiers are kept in capitals, without surrounding blanks.
std::string upper_trimmed(std::string_view s);

// "LO#STB001" -> "LO" and "STB001".
std::string code_prefix(std::string_view code_text);
std::string code_part(std::string_view code_text);

// Throws a validation error on `field` unless `code_text` is PREFIX#BODY in capitals and digits;
// for an asset type, also unless it follows the type's own pattern.
void check_code_text(std::string_view code_text, const AssetType* type, std::string_view field = "code");

// Who owns a code prefix: an asset type (its code) or a resource type (the prefix itself, as
// codes record it in `asset_type`). Nothing when no type uses the prefix.
struct PrefixOwner {
  std::string asset_type;  // "LOC", or the resource prefix "PE"
  const AssetType* type;   // the asset type, or null for a resource type
};
std::optional<PrefixOwner> prefix_owner(RequestContext& ctx, std::string_view prefix);

void register_type_routes(Router& router);

// ---- the collections, built once and shared by the rules that join them

struct Registry {
  std::shared_ptr<Collection> codes;
  std::shared_ptr<Collection> cost_centres;
  std::shared_ptr<Collection> resource_types;
  std::shared_ptr<Collection> resources;
  std::shared_ptr<Collection> assets;
};

std::shared_ptr<Collection> code_collection();
std::shared_ptr<Collection> cost_centre_collection();
std::shared_ptr<Collection> resource_type_collection();
std::shared_ptr<Collection> resource_collection(const Registry& registry);
std::shared_ptr<Collection> asset_collection(const Registry& registry);
// Rules that reach across collections, wired once all of them exist.
void add_code_rules(const Registry& registry);
void add_cost_centre_rules(const Registry& registry);

void register_code_routes(Router& router);
void register_tree_routes(Router& router);
// The work zone of an asset: `GET`/`PUT /asset/assets/{id}/geo`.
resource::SubResource work_zone();
void register_registry_imports(Services& services, const Registry& registry);

// ---- codes (codes.cpp)

// The `code` member of an asset or resource body: {"id": n} picks a free code (or keeps the
// current one), {"code_id": "...", "description": "..."} creates a new one. Returns the code's id.
struct CodeRule {
  std::string prefix;       // the owner's prefix, "LO"
  std::string asset_type;   // recorded on a new code: "LOC", or the resource prefix
  const AssetType* type;    // pattern to follow, null for resources
  std::string owner_label;  // for messages: "del tipo Location"
};
std::int64_t resolve_code_choice(RequestContext& ctx, const Collection& codes, const boost::json::object& body,
                                 const CodeRule& rule, std::optional<std::int64_t> current,
                                 const std::string& fallback_description);

// The next free code for a prefix and stem, as "Proponi" offers it.
std::string next_free_code(RequestContext& ctx, const std::string& prefix, const std::string& stem);

// ---- resources (resources.cpp, fiscal_identifiers.cpp)

// The four types every company has; created the first time a company needs them.
void ensure_system_resource_types(RequestContext& ctx);

// Partita IVA or codice fiscale, IBAN and SDI recipient code, already in capitals without blanks.
void check_fiscal_identifiers(const std::string& cf_piva, const std::string& iban, const std::string& sdi);

// ---- the asset tree (asset_tree.cpp)

struct AssetRow {
  std::int64_t id = 0;
  std::string type;
  std::int64_t code_id = 0;
  std::optional<std::int64_t> parent_id;
  std::optional<std::int64_t> cost_centre_parent_id;
  std::optional<std::int64_t> cost_centre_id;
  std::int64_t version = 0;
  std::string updated_at;
  std::string code_text;
  std::string code_description;
  std::string cost_centre_code;
  std::int64_t children_count = 0;
};

// What follows from where an asset stands: computed on every read, so a renamed code or a moved
// branch never leaves a stale path behind.
struct Position {
  int depth = 0;
  std::string full_code;  // "FL#…" inside a functional location
  std::string line_path;  // "V101.P101.L002": process to line, what derived cost centres are named after
  std::string derived_cost_centre;
  std::string cost_centre;  // in force: derived, else the chosen one
};

// Deepest tree accepted: deeper than any real plant, and a bound for every walk up or down.
constexpr int kMaxDepth = 40;

Position position_of(const AssetRow& row, const Position* parent);
// "Linea", "Sotto-equipment"…: the row's level in the functional location; empty outside them.
std::string_view level_label(const AssetRow& row, const AssetRow* parent);
std::optional<AssetRow> load_asset_row(RequestContext& ctx, std::int64_t id);
// The asset's ancestors from the top down, then the asset itself.
std::vector<AssetRow> load_chain(RequestContext& ctx, std::int64_t id);
std::vector<AssetRow> load_children(RequestContext& ctx, std::int64_t id);
// The asset, then its descendants level by level (parents before children).
std::vector<AssetRow> load_branch(RequestContext& ctx, std::int64_t root_id);
boost::json::object asset_node(RequestContext& ctx, std::int64_t id);

// ---- the work zone (work_zone.cpp)

// How far around the asset counts as "there" when nobody said otherwise.
constexpr std::int64_t kDefaultZoneRadiusM = 200;

struct WorkZone {
  std::optional<double> latitude, longitude;
  std::int64_t radius_m = kDefaultZoneRadiusM;
  std::string address;
  std::string nfc_tag;
};

// Nothing when the asset's work zone was never saved.
std::optional<WorkZone> load_work_zone(RequestContext& ctx, std::int64_t asset_id);
// As the API writes coordinates: up to 7 decimals, without trailing zeros.
std::string coordinate_text(double v);

// ---- printing: the asset sheet (asset_pdf.cpp) and the asset label (asset_label.cpp)

void register_asset_printable(Services& services);
void register_asset_label_source(Services& services);

// ---- the demo company's registry (demo.cpp)

void seed_demo(DemoSeed& seed);

// ---- cost centres (cost_centres.cpp)

// Gives every asset of the branch under `root_id` (itself included) the cost centre its position
// calls for: renames automatic cost centres in place when a whole branch moves with them, else
// finds or creates them; removes the automatic ones left unused. `root_written` tells that the
// caller has just written the root row itself (no second version or audit entry for it).
void rederive_cost_centres(RequestContext& ctx, const Collection& cost_centres, const Collection& assets,
                           std::int64_t root_id, bool root_written);

}  // namespace keldra::asset
