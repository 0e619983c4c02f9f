// Assets: where each type may stand in the tree, the code it takes, the cost centre it gets, and
// what goes with it when it is deleted. Reads are in asset_tree.cpp.
#include <boost/json/value.hpp>
#include <cctype>

#include "core/api_error.hpp"
#include "modules/asset/registry.hpp"
#include "request/context.hpp"

namespace keldra::asset {
namespace {

namespace json = boost::json;
using resource::Field;
using resource::FieldType;

// Both lookups are scoped to the company, so an empty result means the cost centre does not exist
// there.
constexpr const char* kCostCentreActive = "SELECT active FROM asset_cost_centre WHERE id = ? AND company_id = ?";
constexpr const char* kCostCentreAutomatic = "SELECT automatic FROM asset_cost_centre WHERE id = ? AND company_id = ?";

// The type/parent table of the functional locations; other types nest only in their own kind.
void check_parent(const AssetType& type, const AssetRow* parent, const Position* parent_pos) {
  // refuse throws, so each case stops at the first broken rule, and every error is reported on
  // parent_id.
  auto refuse = [](std::string message) { throw ApiError::validation("parent_id", std::move(message)); };
  std::string_view pt = parent ? std::string_view(parent->type) : std::string_view();
  switch (type.level) {
    case Level::kLocation:
      if (parent && pt != "LOC") refuse("Una Location sta al primo livello o sotto un'altra Location.");
      return;
    case Level::kProcess:
      // A process needs a location at depth 0. parent_pos is read only after a parent is known to
      // exist.
      if (!parent || pt != "LOC" || parent_pos->depth != 0)
        refuse("Un Processo richiede come parent una Location di primo livello.");
      return;
    case Level::kArea:
      if (pt != "PRO") refuse("Un'Area richiede come parent un Processo.");
      return;
    case Level::kLine:
      if (pt != "ARE") refuse("Una Linea richiede come parent un'Area.");
      return;
    case Level::kEquipment:
      // Equipment under equipment is allowed only when the parent's full code starts with "FL#",
      // that is, when its branch hangs from a root location.
      if (!(pt == "LIN" || (pt == "EQP" && parent_pos->full_code.rfind("FL#", 0) == 0)))
        refuse("Un Equipment richiede come parent una Linea o un altro Equipment della functional location.");
      return;
    case Level::kFree:
      // A free type nests only under its own type code, for example a VEI under another VEI.
      if (parent && pt != type.code)
        refuse("Un asset di tipo " + std::string(type.label) +
               " sta al primo livello o sotto un asset dello stesso tipo.");
      return;
  }
}

// Only values stored as int64 count as ids; null, strings and any other kind give nullopt.
std::optional<std::int64_t> optional_id(const json::value& v) {
  if (v.is_int64()) return v.as_int64();
  return std::nullopt;
}

// Shares the code and cost centre collections with the registry and keeps a plain pointer to the
// asset collection. asset_collection sets that pointer right after building the rules, and
// after_write dereferences it.
class AssetRules {
 public:
  explicit AssetRules(const Registry& r) : codes_(r.codes), cost_centres_(r.cost_centres) {}
  // The asset collection itself, once it is declared.
  void set_assets(const Collection* assets) { assets_ = assets; }

  void validate(RequestContext& ctx, json::object& values, const json::object* before, const json::object& body) const {
    // merged prefers the submitted value, then the stored one, then null on create. changed is
    // true for every field on create.
    auto merged = [&](const char* name) {
      auto it = values.find(name);
      if (it != values.end()) return it->value();
      return before ? before->at(name) : json::value(nullptr);
    };
    auto changed = [&](const char* name) { return !before || merged(name) != before->at(name); };

    if (!merged("type").is_string()) throw ApiError::validation("type", "Il campo \"Tipo\" è obbligatorio.");
    // The type is uppercased, and written back only when submitted, so a stored type that was not
    // sent is left as it is.
    std::string code(merged("type").as_string());
    for (auto& ch : code) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const AssetType* type = find_asset_type(code);
    if (!type) throw ApiError::validation("type", "Tipo di asset sconosciuto: " + code + ".");
    if (values.contains("type")) values["type"] = code;

    // On update, self is the asset's id; it is compared with the parent and with every ancestor of
    // the parent.
    std::optional<std::int64_t> self = before ? optional_id(before->at("id")) : std::nullopt;
    std::optional<std::int64_t> parent_id = optional_id(merged("parent_id"));
    std::vector<AssetRow> parents;
    std::optional<Position> parent_pos;
    if (parent_id) {
      if (parent_id == self) throw ApiError::validation("parent_id", "Un asset non può essere parent di sé stesso.");
      try {
        // load_chain's not_found becomes a validation error on parent_id, so the form can show it
        // against the field.
        parents = load_chain(ctx, *parent_id);
      } catch (const ApiError&) {
        throw ApiError::validation("parent_id", "Il parent scelto non esiste.");
      }
      // If the asset is an ancestor of its chosen parent, the move would make a loop, so it is
      // refused. The same pass builds positions root-down, ending with parent_pos at the parent
      // itself.
      for (const auto& a : parents) {
        if (self && a.id == *self)
          throw ApiError::validation("parent_id", "Il parent scelto sta sotto questo asset: si creerebbe un ciclo.");
        parent_pos = position_of(a, parent_pos ? &*parent_pos : nullptr);
      }
      // parent_pos->depth + 1 is the new asset's depth, and it must stay below kMaxDepth.
      if (parent_pos->depth + 1 >= kMaxDepth)
        throw ApiError::validation("parent_id",
                                   "L'albero non può superare i " + std::to_string(kMaxDepth) + " livelli.");
    }
    check_parent(*type, parent_id ? &parents.back() : nullptr, parent_pos ? &*parent_pos : nullptr);

    bool moved = changed("type") || changed("parent_id");
    // The code is resolved on create, when the body names one, or when the type changes. In the
    // last case the current code is re-checked against the new type's prefix and pattern.
    if (!before || body.contains("code") || changed("type")) {
      CodeRule rule{std::string(type->prefix), std::string(type->code), type, "del tipo " + std::string(type->label)};
      values["code_id"] =
          resolve_code_choice(ctx, *codes_, body, rule, before ? optional_id(before->at("code_id")) : std::nullopt, "");
    }
    // Only an update that changes type or parent can strand existing children.
    if (before && moved) check_children_still_fit(ctx, *self, *type, parent_id ? &parents.back() : nullptr, parent_pos);

    // Only a top-level asset outside the functional locations has its cost centre chosen; every
    // other one gets it from its position.
    if (parent_id || type->level == Level::kLocation) {
      // Locations and every asset with a parent get no chosen cost centre, so any submitted one is
      // cleared.
      values["cost_centre_parent_id"] = nullptr;
      return;
    }
    auto chosen = optional_id(merged("cost_centre_parent_id"));
    if (!chosen) throw ApiError::validation("cost_centre_parent_id", "Scegliere il centro di costo.");
    // An unchanged choice is not re-checked, so an asset whose cost centre was later made inactive
    // can still be edited.
    if (!changed("cost_centre_parent_id")) return;
    auto r = ctx.db().query(kCostCentreActive, {*chosen, ctx.company_id()});
    if (r.empty()) throw ApiError::validation("cost_centre_parent_id", "Il centro di costo scelto non esiste.");
    if (!r.first().boolean(0))
      throw ApiError::validation("cost_centre_parent_id", "Il centro di costo scelto non è attivo.");
  }

  void after_write(RequestContext& ctx, std::int64_t id, const json::object& values, const json::object* before) const {
    // Re-derivation runs on create, or when any of the four placement fields actually changed
    // value; other edits skip it.
    bool placed = !before;
    for (const char* f : {"type", "parent_id", "code_id", "cost_centre_parent_id"})
      if (before && values.contains(f) && values.at(f) != before->at(f)) placed = true;
    if (placed) rederive_cost_centres(ctx, *cost_centres_, *assets_, id, true);
  }

  // The asset's code goes with it; so does its automatic cost centre when the asset had a parent
  // and nothing else uses it (a location's own cost centre outlives it, for reporting).
  void after_delete(RequestContext& ctx, const json::object& record) const {
    // The code record is deleted unconditionally. The cost centre goes only if the asset had a
    // parent and a centre, the centre is flagged automatic, and in_use finds nothing else using
    // it.
    resource::delete_record(ctx, *codes_, record.at("code_id").as_int64());
    auto cc = optional_id(record.at("cost_centre_id"));
    if (record.at("parent_id").is_null() || !cc) return;
    auto r = ctx.db().query(kCostCentreAutomatic, {*cc, ctx.company_id()});
    if (!r.empty() && r.first().boolean(0) && !resource::in_use(ctx, *cost_centres_, *cc))
      resource::delete_record(ctx, *cost_centres_, *cc);
  }

 private:
  // A new type or place must still suit the children: a process needs a top-level location above
  // it, an area a process, and so on.
  static void check_children_still_fit(RequestContext& ctx, std::int64_t self, const AssetType& type,
                                       const AssetRow* parent, const std::optional<Position>& parent_pos) {
    // Applies the new type and parent to a copy of the stored row and computes its would-be
    // position. Each child is then run through check_parent as if the asset already stood there;
    // children of an unknown type are skipped.
    auto row = load_asset_row(ctx, self);
    row->type = std::string(type.code);
    row->parent_id = parent ? std::optional<std::int64_t>(parent->id) : std::nullopt;
    Position pos = position_of(*row, parent_pos ? &*parent_pos : nullptr);
    for (const auto& child : load_children(ctx, self)) {
      const AssetType* ct = find_asset_type(child.type);
      if (!ct) continue;
      try {
        check_parent(*ct, &*row, &pos);
      } catch (const ApiError& e) {
        // The child's own rule message is wrapped so the error names that child's code.
        throw ApiError::validation(
            "parent_id", "Il figlio " + child.code_text + " non potrebbe più stare sotto questo asset: " + e.what());
      }
    }
  }

  std::shared_ptr<const Collection> codes_;
  std::shared_ptr<const Collection> cost_centres_;
  const Collection* assets_ = nullptr;
};

}  // namespace

// All hooks of the collection call one shared AssetRules, which points back at this collection for
// re-derivation.
std::shared_ptr<Collection> asset_collection(const Registry& registry) {
  auto c = std::make_shared<Collection>();
  c->path = "/asset/assets";
  c->table = "asset_asset";
  c->permission = "asset.asset";
  c->app = "asset";
  c->model = "Asset";
  c->label_field = "code_text";
  // code_id and cost_centre_id are read-only to clients: validate sets the first through
  // resolve_code_choice, and re-derivation sets the second. code_text is computed from the code
  // record.
  c->fields = {
      Field::text("type", "Tipo").mark_required().with_max_length(10),
      Field::integer("code_id", "Codice")
          .mark_read_only()
          .references("asset_code", "Il codice è assegnato a un asset: si elimina eliminando l'asset."),
      Field::integer("parent_id", "Parent")
          .references("asset_asset", "L'asset ha asset figli ({n}): eliminarli o spostarli prima.")
          .when_not_found("Il parent scelto non esiste."),
      Field::integer("cost_centre_parent_id", "Centro di costo")
          .references("asset_cost_centre", "Il centro di costo è scelto per {n} asset.")
          .when_not_found("Il centro di costo scelto non esiste."),
      Field::integer("cost_centre_id", "Centro di costo in uso")
          .mark_read_only()
          .references("asset_cost_centre", "Il centro di costo è usato da {n} asset."),
      Field::computed_from("code_text", "Codice", FieldType::kText,
                           "SELECT k.code_id FROM asset_code k WHERE k.id = asset_asset.code_id"),
  };
  // The tree and the detail have shapes of their own (asset_tree.cpp).
  c->routes.list = false;
  c->routes.get = false;
  c->sub_resources = {work_zone()};
  // The lambdas below hold rules, so it lives as long as the collection, and its pointer back to c
  // stays valid for that time.
  auto rules = std::make_shared<AssetRules>(registry);
  rules->set_assets(c.get());
  c->validate = [rules](RequestContext& ctx, json::object& values, const json::object* before,
                        const json::object& body) { rules->validate(ctx, values, before, body); };
  c->after_write = [rules](RequestContext& ctx, std::int64_t id, const json::object& values,
                           const json::object* before) { rules->after_write(ctx, id, values, before); };
  c->after_delete = [rules](RequestContext& ctx, const json::object& record) { rules->after_delete(ctx, record); };
  // Records are presented as tree nodes, so create and update replies match what the tree and
  // detail show.
  c->present = [](RequestContext& ctx, const json::object& record) -> json::value {
    return json::object{{"node", asset_node(ctx, record.at("id").as_int64())}};
  };
  return c;
}

}  // namespace keldra::asset
