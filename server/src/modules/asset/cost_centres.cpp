// Cost centres: a plain list that people keep, plus the automatic ones the server names after the
// asset tree (CC#STB001 for a location, CC#V101.P101.L002 down to a line, PARENT-CODE for other
// child assets) and keeps in step with it.
#include <boost/json/value.hpp>

#include <map>
#include <set>
#include <unordered_map>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "modules/asset/registry.hpp"
#include "request/context.hpp"

namespace keldra::asset {
namespace {

namespace json = boost::json;
using resource::Field;

constexpr const char* kCostCentreById = "SELECT code, automatic FROM asset_cost_centre WHERE id = ? AND company_id = ?";
constexpr const char* kCostCentreByCode =
    "SELECT id FROM asset_cost_centre WHERE company_id = ? AND LOWER(code) = LOWER(?)";
constexpr const char* kAssetsUsingCostCentre =
    "SELECT COUNT(*) FROM asset_asset WHERE company_id = ? AND (cost_centre_id = ? OR cost_centre_parent_id = ?)";
constexpr const char* kAssetsChoosingCostCentre =
    "SELECT id FROM asset_asset WHERE company_id = ? AND cost_centre_parent_id = ?";

void validate_cost_centre(RequestContext&, json::object& values, const json::object* before, const json::object&) {
  auto it = values.find("code");
  if (it == values.end() || !it->value().is_string()) return;
  std::string code = upper_trimmed(it->value().as_string());
  if (before && before->at("automatic").as_bool() && code != before->at("code").as_string())
    throw ApiError::validation("code",
                               "Il codice di un centro di costo automatico segue la functional location: "
                               "si cambia rinominando il codice dell'asset.");
  it->value() = code;
}

std::optional<std::int64_t> cost_centre_by_code(RequestContext& ctx, const std::string& code) {
  auto r = ctx.db().query(kCostCentreByCode, {ctx.company_id(), code});
  if (r.empty()) return std::nullopt;
  return r.first().integer(0);
}

}  // namespace

std::shared_ptr<Collection> cost_centre_collection() {
  auto c = std::make_shared<Collection>();
  c->path = "/asset/cost-centres";
  c->table = "asset_cost_centre";
  c->permission = "asset.costcentre";
  c->app = "asset";
  c->model = "CostCentre";
  c->label_field = "code";
  c->fields = {
      Field::text("code", "Codice")
          .mark_required()
          .mark_sortable()
          .mark_searchable()
          .mark_unique()
          .with_max_length(120)
          .with_example("CC#MANUTENZIONE"),
      Field::text("description", "Descrizione")
          .mark_searchable()
          .with_max_length(200)
          .with_example("Manutenzione generale"),
      Field::boolean("active", "Attivo").with_default(true).with_example("sì"),
      Field::boolean("automatic", "Automatico").mark_read_only(),
  };
  c->default_sort = {"code"};
  // Work orders, purchases and sales pick cost centres.
  c->picker_fields = {"code", "description", "active", "automatic"};
  c->filters = {{"only_active", "active = TRUE", true}};
  c->validate = validate_cost_centre;
  return c;
}

void add_cost_centre_rules(const Registry& registry) {
  // Child assets are named after the cost centre chosen for the top of their branch.
  const Collection* self = registry.cost_centres.get();
  const Collection* assets = registry.assets.get();
  registry.cost_centres->after_write = [self, assets](RequestContext& ctx, std::int64_t id, const json::object& values,
                                              const json::object* before) {
    if (!before || !values.contains("code") || values.at("code") == before->at("code")) return;
    auto rows = ctx.db().query(kAssetsChoosingCostCentre, {ctx.company_id(), id});
    for (const auto& r : rows.rows) rederive_cost_centres(ctx, *self, *assets, r.integer(0), false);
    ctx.announce("/asset/assets");  // the tree shows cost centre codes
  };
}

void rederive_cost_centres(RequestContext& ctx, const Collection& cost_centres, const Collection& assets,
                           std::int64_t root_id, bool root_written) {
  auto chain = load_chain(ctx, root_id);
  std::optional<Position> above;
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) above = position_of(chain[i], above ? &*above : nullptr);
  auto branch = load_branch(ctx, root_id);

  // Where each asset stands now; an asset with nothing to derive keeps the cost centre chosen for it.
  std::unordered_map<std::int64_t, Position> pos;
  std::vector<std::string> wanted(branch.size());
  for (std::size_t i = 0; i < branch.size(); ++i) {
    const AssetRow& row = branch[i];
    const Position* parent = i == 0 ? (above ? &*above : nullptr) : &pos.at(*row.parent_id);
    Position p = position_of(row, parent);
    wanted[i] = p.derived_cost_centre;
    if (wanted[i].empty() && row.cost_centre_parent_id) {
      auto chosen = ctx.db().query(kCostCentreById, {*row.cost_centre_parent_id, ctx.company_id()});
      if (!chosen.empty()) p.cost_centre = chosen.first().text(0);
    }
    pos.emplace(row.id, std::move(p));
  }

  // An automatic cost centre that only this branch uses, all of it wanting one new name, is renamed:
  // it keeps its id, and with it whatever costs point at it.
  std::map<std::int64_t, std::vector<std::size_t>> users;
  for (std::size_t i = 0; i < branch.size(); ++i)
    if (!wanted[i].empty() && branch[i].cost_centre_id) users[*branch[i].cost_centre_id].push_back(i);
  for (const auto& [cc, members] : users) {
    std::set<std::string> names;
    for (auto m : members) names.insert(wanted[m]);
    if (names.size() != 1) continue;
    const std::string& name = *names.begin();
    auto current = ctx.db().query(kCostCentreById, {cc, ctx.company_id()});
    if (current.empty() || current.first().text(0) == name || !current.first().boolean(1)) continue;
    auto count = ctx.db().query(kAssetsUsingCostCentre, {ctx.company_id(), cc, cc});
    if (count.first().integer(0) != static_cast<std::int64_t>(members.size())) continue;
    if (cost_centre_by_code(ctx, name)) continue;
    resource::update_fields(ctx, cost_centres, cc, json::object{{"code", name}});
  }

  std::set<std::int64_t> left;
  for (std::size_t i = 0; i < branch.size(); ++i) {
    const AssetRow& row = branch[i];
    std::optional<std::int64_t> target = row.cost_centre_parent_id;
    if (!wanted[i].empty()) {
      target = cost_centre_by_code(ctx, wanted[i]);
      if (!target) {
        auto created = resource::create_record(
            ctx, cost_centres,
            json::object{{"code", wanted[i]}, {"description", row.code_description}, {"active", true}},
            json::object{{"automatic", true}});
        target = created.at("id").as_int64();
      }
    }
    if (target == row.cost_centre_id) continue;
    if (row.cost_centre_id) left.insert(*row.cost_centre_id);
    json::object value{{"cost_centre_id", target ? json::value(*target) : json::value(nullptr)}};
    resource::update_fields(ctx, assets, row.id, value,
                            i == 0 && root_written ? resource::UpdateKind::kWithinOwnWrite : resource::UpdateKind::kAudited);
  }

  // Automatic cost centres nobody uses any more go; the ones people made stay.
  for (auto cc : left) {
    auto r = ctx.db().query(kCostCentreById, {cc, ctx.company_id()});
    if (!r.empty() && r.first().boolean(1) && !resource::in_use(ctx, cost_centres, cc))
      resource::delete_record(ctx, cost_centres, cc);
  }
}

}  // namespace keldra::asset
