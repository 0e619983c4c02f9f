// What an asset label prints: the asset's code, its description and its place in the plant.
#include "core/api_error.hpp"
#include "core/services.hpp"
#include "modules/asset/registry.hpp"

namespace keldra::asset {
namespace {

// An unknown id is a 404; otherwise the position is built from the root down, each level from the
// one above, so the last one holds the asset's full code.
LabelValues label_values(RequestContext& ctx, std::int64_t id) {
  if (!load_asset_row(ctx, id)) throw ApiError::not_found("Asset non trovato.");
  auto chain = load_chain(ctx, id);
  Position pos;
  for (std::size_t i = 0; i < chain.size(); ++i) pos = position_of(chain[i], i ? &pos : nullptr);
  // The chain ends with the asset itself, so its own code and description come from the last row.
  const auto& row = chain.back();
  return {{"code", row.code_text}, {"description", row.code_description}, {"full_code", pos.full_code}};
}

}  // namespace

void register_asset_label_source(Services& services) {
  services.label_sources.add({
      .kind = "asset",
      .permission = "asset.asset.read",
      .fields = {"code", "description", "full_code"},
      .sample = {{"code", "EQ#ESE010101"},
                 {"description", "Asset di esempio"},
                 {"full_code", "FL#ESE.V101.P101.L001.ESE010101"}},
      .values = label_values,
  });
}

}  // namespace keldra::asset
