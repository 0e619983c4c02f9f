// Reading the asset tree: the whole plant depth-first for the tree and the picker, one asset with
// its ancestors and children, and what other modules hold about an asset.
#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_map>

#include "core/api_error.hpp"
#include "core/json_text.hpp"
#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/asset/registry.hpp"
#include "request/context.hpp"

namespace keldra::asset {
namespace {

namespace json = boost::json;

// The whole plant goes to the client at once (it searches and collapses the tree itself); past
// this size the reply would weigh tens of megabytes, so it is refused rather than cut.
constexpr std::size_t kMaxTreeNodes = 200'000;
// Parents per query when walking down a branch level by level.
constexpr std::size_t kParentsPerQuery = 400;

// Twelve columns in the order row_from reads them. The last column is the direct child count from
// a correlated subquery. The cost centre is a left join, so an asset without one still comes back,
// with a NULL code in column 10. The first placeholder is the company, and rows_where appends "
// AND " plus a condition after it.
constexpr const char* kRowColumns =
    "SELECT a.id, a.type, a.code_id, a.parent_id, a.cost_centre_parent_id, a.cost_centre_id, a.version, a.updated_at, "
    "c.code_id, c.description, cc.code, (SELECT COUNT(*) FROM asset_asset k WHERE k.parent_id = a.id) "
    "FROM asset_asset a JOIN asset_code c ON c.id = a.code_id LEFT JOIN asset_cost_centre cc ON cc.id = "
    "a.cost_centre_id "
    "WHERE a.company_id = ?";
// The same without the per-row child count: the whole tree counts children itself.
constexpr const char* kTreeRows =
    "SELECT a.id, a.type, a.code_id, a.parent_id, a.cost_centre_parent_id, a.cost_centre_id, a.version, a.updated_at, "
    "c.code_id, c.description, cc.code, 0 "
    "FROM asset_asset a JOIN asset_code c ON c.id = a.code_id LEFT JOIN asset_cost_centre cc ON cc.id = "
    "a.cost_centre_id "
    "WHERE a.company_id = ?";

// Parses the leading decimal integer of a column value. Text that does not begin with one,
// including the empty string, gives 0 with no error, because the result of from_chars is not
// checked.
std::int64_t to_int(std::string_view text) {
  std::int64_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// Reads by column position, so any change to the column order of kRowColumns or kTreeRows must be
// mirrored here. Columns 3 to 5 become nullopt when NULL. A NULL cost centre code in column 10
// leaves that field as AssetRow default-constructs it. Column 11 is the child count, which is
// always 0 from kTreeRows.
AssetRow row_from(const db::RowView& r) {
  auto opt_int = [&](std::size_t i) -> std::optional<std::int64_t> {
    if (r.is_null(i)) return std::nullopt;
    return to_int(r.text(i));
  };
  AssetRow a;
  a.id = to_int(r.text(0));
  a.type = r.text(1);
  a.code_id = to_int(r.text(2));
  a.parent_id = opt_int(3);
  a.cost_centre_parent_id = opt_int(4);
  a.cost_centre_id = opt_int(5);
  a.version = to_int(r.text(6));
  a.updated_at = r.text(7);
  a.code_text = r.text(8);
  a.code_description = r.text(9);
  if (!r.is_null(10)) a.cost_centre_code = r.text(10);
  a.children_count = to_int(r.text(11));
  return a;
}

// The condition is pasted into the statement text after the company filter, so it must carry its
// values only as placeholders. params must hold the company id first, then one value per
// placeholder of the condition, in order.
std::vector<AssetRow> rows_where(RequestContext& ctx, const std::string& condition, db::Params params) {
  std::vector<AssetRow> out;
  ctx.db().each(std::string(kRowColumns) + " AND " + condition, params,
                [&](const db::RowView& r) { out.push_back(row_from(r)); });
  return out;
}

// Twenty-four bytes hold any int64 (at most 20 characters with the sign), so to_chars cannot run
// out of room and its error code is not needed.
void append_int(std::string& out, std::int64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// An absent id is written as the JSON literal null, so the client sees the key with a null value
// rather than a missing key.
void append_optional(std::string& out, const std::optional<std::int64_t>& v) {
  if (v)
    append_int(out, *v);
  else
    out += "null";
}

// One tree node as JSON text; the tree writes thousands of these.
void write_node(std::string& out, const AssetRow& row, const Position& pos, const AssetRow* parent,
                std::int64_t children_count) {
  // The JSON is built as text with a fixed key order. The "asset" object carries the stored
  // columns; the outer object carries the derived ones: full code, labels, derived cost centre and
  // depth. A type missing from the type table shows its raw code as type_label.
  const AssetType* t = find_asset_type(row.type);
  out += "{\"asset\":{\"id\":";
  append_int(out, row.id);
  out += ",\"type\":";
  append_json_string(out, row.type);
  out += ",\"code_id\":";
  append_int(out, row.code_id);
  out += ",\"parent_id\":";
  append_optional(out, row.parent_id);
  out += ",\"cost_centre_parent_id\":";
  append_optional(out, row.cost_centre_parent_id);
  out += ",\"cost_centre_id\":";
  append_optional(out, row.cost_centre_id);
  out += ",\"version\":";
  append_int(out, row.version);
  out += ",\"updated_at\":";
  append_json_string(out, row.updated_at);
  out += "},\"full_code\":";
  append_json_string(out, pos.full_code);
  out += ",\"code_text\":";
  append_json_string(out, row.code_text);
  out += ",\"code_description\":";
  append_json_string(out, row.code_description);
  out += ",\"type_label\":";
  append_json_string(out, t ? t->label : std::string_view(row.type));
  out += ",\"level_label\":";
  // Equipment takes a different label when it sits under other equipment, so the parent row is
  // needed here and not only its position.
  append_json_string(out, level_label(row, parent));
  out += ",\"cost_centre_code\":";
  append_json_string(out, row.cost_centre_code);
  out += ",\"derived_cost_centre_code\":";
  append_json_string(out, pos.derived_cost_centre);
  out += ",\"depth\":";
  append_int(out, pos.depth);
  out += ",\"children_count\":";
  // Passed in rather than read from the row, because the whole tree loads rows with a constant 0
  // and counts children from its own index.
  append_int(out, children_count);
  out += '}';
}

// Reuses write_node and parses the text back, so single-node replies have exactly the shape of
// tree nodes. The child count comes from the row, so the row must come from kRowColumns
// (load_asset_row, load_chain, load_children), not kTreeRows.
json::object node_object(const AssetRow& row, const Position& pos, const AssetRow* parent) {
  std::string text;
  write_node(text, row, pos, parent, row.children_count);
  return json::parse(text).as_object();
}

// The chain must be ordered root first, because each position is derived from the one before it
// and the first has no parent. The result is index-aligned with the chain. For example, in [site,
// process, area] the area's position is built on the process's, which is built on the site's.
std::vector<Position> positions_of(const std::vector<AssetRow>& chain) {
  std::vector<Position> out;
  for (const auto& row : chain) out.push_back(position_of(row, out.empty() ? nullptr : &out.back()));
  return out;
}

// Depth-first, parents before children; siblings by code, locations before other top-level assets.
http::Response whole_tree(RequestContext& ctx) {
  // Loads all of the company's assets in one statement. The check runs before each push, so the
  // 200,001st row throws 413 and the read stops without a partial reply.
  std::vector<AssetRow> rows;
  ctx.db().each(kTreeRows, {ctx.company_id()}, [&](const db::RowView& r) {
    if (rows.size() >= kMaxTreeNodes)
      throw ApiError(413, "too_large", "L'albero supera i " + std::to_string(kMaxTreeNodes) + " asset.");
    rows.push_back(row_from(r));
  });
  // Maps each asset id to its index in rows, so parent links resolve without scanning.
  std::unordered_map<std::int64_t, std::size_t> index;
  index.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) index.emplace(rows[i].id, i);
  std::vector<std::vector<std::size_t>> children(rows.size());
  std::vector<std::size_t> roots;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A NULL parent_id, or one naming an asset that is not among the loaded rows, makes the row a
    // root. Such assets therefore appear at the top level instead of vanishing.
    auto p = rows[i].parent_id ? index.find(*rows[i].parent_id) : index.end();
    (p == index.end() ? roots : children[p->second]).push_back(i);
  }
  // Plain byte-wise comparison of the code text, so digits sort before capitals and "EQ#XCV010101"
  // comes before "EQ#XCV010102".
  auto by_code = [&](std::size_t a, std::size_t b) { return rows[a].code_text < rows[b].code_text; };
  for (auto& c : children) std::sort(c.begin(), c.end(), by_code);
  // Locations come first, then the rest by code. For example, roots VE#T0001, LO#STB002 and
  // LO#ABC001 come out as LO#ABC001, LO#STB002, VE#T0001.
  std::sort(roots.begin(), roots.end(), [&](std::size_t a, std::size_t b) {
    bool la = rows[a].type == "LOC", lb = rows[b].type == "LOC";
    return la != lb ? la : by_code(a, b);
  });

  // Positions are filled during the walk because position_of needs the parent's position, and the
  // pre-order walk reaches a parent before any of its children.
  std::vector<Position> pos(rows.size());
  // SIZE_MAX marks a root. A child's entry is set when its parent is popped, before the child
  // itself is popped.
  std::vector<std::size_t> parent_of(rows.size(), SIZE_MAX);
  // Roots are pushed in reverse so the first in sorted order is popped first.
  std::vector<std::size_t> stack(roots.rbegin(), roots.rend());
  http::Response res;
  // Sets capacity only; a wrong estimate costs reallocations, not correctness.
  res.body.reserve(rows.size() * 480 + 2);  // a node is about 460 bytes
  res.body += '[';
  while (!stack.empty()) {
    std::size_t i = stack.back();
    stack.pop_back();
    const AssetRow* parent = parent_of[i] == SIZE_MAX ? nullptr : &rows[parent_of[i]];
    pos[i] = position_of(rows[i], parent ? &pos[parent_of[i]] : nullptr);
    // The body holds just "[" until the first node is written, so the comma goes before every node
    // but the first.
    if (res.body.size() > 1) res.body += ',';
    write_node(res.body, rows[i], pos[i], parent, static_cast<std::int64_t>(children[i].size()));
    // Children go on the stack in reverse so the smallest code comes off next. For children A, B,
    // C the stack gets C, B, A; then A's whole subtree is written, then B's, then C's, which gives
    // depth-first pre-order.
    for (auto c = children[i].rbegin(); c != children[i].rend(); ++c) {
      parent_of[*c] = i;
      stack.push_back(*c);
    }
  }
  res.body += ']';
  return res;
}

http::Response detail(RequestContext& ctx) {
  // load_chain throws not_found for an unknown id or one of another company. It returns the chain
  // root first, with the asset itself last.
  auto chain = load_chain(ctx, ctx.id_param());
  auto pos = positions_of(chain);
  json::array ancestors;
  // Every element but the last is an ancestor. Each takes the element before it as parent for its
  // level label, and the root takes none.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i)
    ancestors.push_back(node_object(chain[i], pos[i], i ? &chain[i - 1] : nullptr));
  const AssetRow& self = chain.back();
  json::array children;
  // Children arrive sorted by code. Each child's position is built on the asset's own position,
  // which is the last entry in pos.
  for (const auto& child : load_children(ctx, self.id))
    children.push_back(node_object(child, position_of(child, &pos.back()), &self));
  return json_reply(
      json::object{{"node", node_object(self, pos.back(), chain.size() > 1 ? &chain[chain.size() - 2] : nullptr)},
                   {"ancestors", std::move(ancestors)},
                   {"children", std::move(children)}});
}

// What other modules hold about the asset (its work orders, spare parts, purchases, costs): each
// member as the module that owns it contributes it, and only for a user who may read it there.
http::Response related(RequestContext& ctx) {
  std::int64_t id = ctx.id_param();
  // The asset is looked up first, so an unknown id answers 404 instead of an empty collection from
  // the other modules.
  if (!load_asset_row(ctx, id)) throw ApiError::not_found();
  return json_reply(ctx.services().related.collect(ctx, ctx.user(), "asset", id));
}

}  // namespace

// Labels come from the level in the type table. An unknown type or a free-standing type gives an
// empty view. The returned views point at string literals, so they outlive the call.
std::string_view level_label(const AssetRow& row, const AssetRow* parent) {
  const AssetType* t = find_asset_type(row.type);
  if (!t) return {};
  switch (t->level) {
    case Level::kLocation:
      return "Sito";
    case Level::kProcess:
      return "Processo";
    case Level::kArea:
      return "Area";
    case Level::kLine:
      return "Linea";
    case Level::kEquipment:
      // Equipment directly under equipment is a sub-equipment. Under a line, or with no parent
      // given, it is plain equipment.
      return parent && parent->type == "EQP" ? "Sotto-apparecchiatura" : "Apparecchiatura";
    case Level::kFree:
      break;
  }
  return {};
}

// Derives an asset's place only from its row and its parent's position, so positions are built
// top-down. Trace a site LO#STB001 with process PR#V101, area AR#P101, line LI#L002 and equipment
// EQ#XCV010101. The full codes run FL#STB001, FL#STB001.V101, and so on down to
// FL#STB001.V101.P101.L002.XCV010101. The cost centres are CC#STB001, CC#V101, CC#V101.P101 and
// CC#V101.P101.L002, and the equipment reuses CC#V101.P101.L002.
Position position_of(const AssetRow& row, const Position* parent) {
  Position p;
  const AssetType* t = find_asset_type(row.type);
  Level level = t ? t->level : Level::kFree;
  std::string part = code_part(row.code_text);
  if (parent) {
    // Under a parent, depth is one more than the parent's, and the full code appends only the part
    // after "#", whatever the type.
    p.depth = parent->depth + 1;
    p.full_code = parent->full_code + "." + part;
  } else {
    // A root location gets "FL#" plus its body. Any other root keeps its whole code with its own
    // prefix, for example "VE#T0001".
    p.full_code = level == Level::kLocation ? "FL#" + part : row.code_text;
  }
  switch (level) {
    case Level::kLocation:
      p.derived_cost_centre = "CC#" + part;
      break;
    case Level::kProcess:
    case Level::kArea:
    case Level::kLine:
      // A process starts the line path, since a location never sets one; area and line extend it
      // with their own part.
      p.line_path = parent && !parent->line_path.empty() ? parent->line_path + "." + part : part;
      p.derived_cost_centre = "CC#" + p.line_path;
      break;
    case Level::kEquipment:
      // Equipment is costed on its line.
      p.line_path = parent ? parent->line_path : std::string();
      // When no line path is inherited, the derived cost centre stays empty and the row's stored
      // code is used below.
      if (!p.line_path.empty()) p.derived_cost_centre = "CC#" + p.line_path;
      break;
    case Level::kFree:
      // A free asset under a parent that has a cost centre gets that centre plus "-" and its own
      // part. For example, parent centre X and code AT#K0002 give X-K0002. A root free asset
      // derives nothing.
      if (parent && !parent->cost_centre.empty()) p.derived_cost_centre = parent->cost_centre + "-" + part;
      break;
  }
  // The derived centre wins. Only when none is derived does the row's stored cost centre code
  // apply, and the children of free assets build on this value.
  p.cost_centre = p.derived_cost_centre.empty() ? row.cost_centre_code : p.derived_cost_centre;
  return p;
}

std::optional<AssetRow> load_asset_row(RequestContext& ctx, std::int64_t id) {
  // Scoped to the caller's company, so an id belonging to another company reads as missing.
  auto rows = rows_where(ctx, "a.id = ?", {ctx.company_id(), id});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

std::vector<AssetRow> load_chain(RequestContext& ctx, std::int64_t id) {
  std::vector<AssetRow> chain;
  auto row = load_asset_row(ctx, id);
  if (!row) throw ApiError::not_found();
  chain.push_back(*row);
  // Walks up one query per level. A parent that cannot be loaded ends the walk there, leaving the
  // last loaded ancestor as the chain's root.
  while (chain.back().parent_id) {
    // The size check bounds the walk, so parent links that loop throw instead of running forever.
    // At most kMaxDepth + 1 rows are collected.
    if (chain.size() > static_cast<std::size_t>(kMaxDepth))
      throw std::runtime_error("asset " + std::to_string(id) + " is deeper than the tree allows");
    auto parent = load_asset_row(ctx, *chain.back().parent_id);
    if (!parent) break;
    chain.push_back(*parent);
  }
  // The chain is built bottom-up and returned root first, as positions_of expects.
  std::reverse(chain.begin(), chain.end());
  return chain;
}

std::vector<AssetRow> load_children(RequestContext& ctx, std::int64_t id) {
  auto rows = rows_where(ctx, "a.parent_id = ?", {ctx.company_id(), id});
  // Sorted here rather than in SQL, with the same byte-wise code order the whole tree uses.
  std::sort(rows.begin(), rows.end(), [](const AssetRow& a, const AssetRow& b) { return a.code_text < b.code_text; });
  return rows;
}

// Breadth-first: the root, then all its children, then all grandchildren, each level in query
// order, so every row comes after its parent.
std::vector<AssetRow> load_branch(RequestContext& ctx, std::int64_t root_id) {
  auto root = load_asset_row(ctx, root_id);
  if (!root) throw ApiError::not_found();
  std::vector<AssetRow> out{*root};
  std::vector<std::int64_t> level{root_id};
  for (int depth = 0; !level.empty(); ++depth) {
    // The last pass finds no rows and empties level. The depth check stops parent links that loop.
    if (depth > kMaxDepth) throw std::runtime_error("asset branch deeper than the tree allows");
    std::vector<std::int64_t> next;
    // Parent ids go in batches of kParentsPerQuery placeholders. For example, a level of 1,000
    // parents takes three statements, of 400, 400 and 200 ids.
    for (std::size_t from = 0; from < level.size(); from += kParentsPerQuery) {
      std::size_t n = std::min(kParentsPerQuery, level.size() - from);
      std::string marks;
      db::Params params{ctx.company_id()};
      for (std::size_t i = 0; i < n; ++i) {
        // Builds "?, ?, ?" with one mark per id, following the company placeholder already in
        // params.
        marks += i ? ", ?" : "?";
        params.emplace_back(level[from + i]);
      }
      for (auto& row : rows_where(ctx, "a.parent_id IN (" + marks + ")", params)) {
        next.push_back(row.id);
        out.push_back(std::move(row));
      }
    }
    level = std::move(next);
  }
  return out;
}

// Loads the whole chain because the full code and cost centre depend on every ancestor.
// asset_collection presents records through this function.
json::object asset_node(RequestContext& ctx, std::int64_t id) {
  auto chain = load_chain(ctx, id);
  auto pos = positions_of(chain);
  return node_object(chain.back(), pos.back(), chain.size() > 1 ? &chain[chain.size() - 2] : nullptr);
}

void register_tree_routes(Router& router) {
  // The tree is the picker of every module: any signed-in user of the company reads it.
  router.add("GET", "/asset/assets", Access::signed_in(), whole_tree);
  // Detail and related need the asset read permission, unlike the tree.
  router.add("GET", "/asset/assets/{id}", Access::permission_code("asset.asset.read"), detail);
  router.add("GET", "/asset/assets/{id}/related", Access::permission_code("asset.asset.read"), related);
}

}  // namespace keldra::asset
