// Work locations: the areas and lines of the functional-location tree, each with the position of
// its own work zone or, lacking one, of its nearest positioned ancestor.
#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <map>

#include "core/api_error.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/timesheet/timesheet.hpp"
#include "request/context.hpp"

namespace keldra::timesheet {
namespace {

namespace json = boost::json;

// When no limit is given, list_locations returns up to 200 matches. Any requested value is clamped
// to 1..1000, so 0 becomes 1 and 5000 becomes 1000.
constexpr std::int64_t kDefaultLimit = 200;
constexpr std::int64_t kMaxLimit = 1000;
// The tree is shallow; this only stops a damaged parent chain from looping.
constexpr int kMaxDepth = 64;

// Returns one row per asset of the company. Through the left join, the geo columns are null for
// assets with no zone. work_locations reads the columns by position, so their order here must
// match the indices it uses.
constexpr const char* kTreeSql =
    "SELECT a.id, a.type, a.parent_id, c.code_id, c.description, g.latitude, g.longitude, g.radius_m, g.nfc_tag "
    "FROM asset_asset a JOIN asset_code c ON c.id = a.code_id LEFT JOIN asset_geo g ON g.asset_id = a.id "
    "WHERE a.company_id = ?";

// An asset row held in memory by work_locations, keyed by asset id. Latitude and longitude are set
// together or not at all.
struct Node {
  std::string type, code, description, nfc_tag;
  std::optional<std::int64_t> parent;
  std::optional<double> latitude, longitude;
  std::optional<std::int64_t> radius_m;
};

// Lowercases byte by byte; the cast to unsigned char keeps tolower defined for bytes above 127.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

json::value number_or_null(const std::optional<double>& v) { return v ? json::value(*v) : json::value(nullptr); }

// Filters with a case-insensitive substring match on code, description or path. The loop stops
// once limit matches are collected, so the limit counts results, not rows scanned.
http::Response list_locations(RequestContext& ctx) {
  std::int64_t limit = std::clamp<std::int64_t>(ctx.query_int("limit").value_or(kDefaultLimit), 1, kMaxLimit);
  std::string q = lower(ctx.query("q").value_or(""));
  json::array out;
  for (const auto& l : work_locations(ctx.db(), ctx.company_id())) {
    if (static_cast<std::int64_t>(out.size()) >= limit) break;
    if (!q.empty() && lower(l.code).find(q) == std::string::npos && lower(l.description).find(q) == std::string::npos &&
        lower(l.path).find(q) == std::string::npos)
      continue;
    out.push_back(location_json(l));
  }
  return json_reply(std::move(out));
}

}  // namespace

// Loads the company's whole asset tree into a map before building anything, because a location's
// path and inherited position come from ancestors of any type.
std::vector<WorkLocation> work_locations(db::Connection& conn, std::int64_t company_id) {
  std::map<std::int64_t, Node> nodes;
  conn.each(kTreeSql, {company_id}, [&](const db::RowView& r) {
    Node n;
    n.type = r.text(1);
    if (!r.is_null(2)) n.parent = r.integer(2);
    n.code = r.text(3);
    n.description = r.text(4);
    // A position is kept only when both coordinates are present. They are read as text and parsed
    // with stod.
    if (!r.is_null(5) && !r.is_null(6)) {
      n.latitude = std::stod(std::string(r.text(5)));
      n.longitude = std::stod(std::string(r.text(6)));
    }
    if (!r.is_null(7)) n.radius_m = r.integer(7);
    if (!r.is_null(8)) n.nfc_tag = r.text(8);
    nodes.emplace(r.integer(0), std::move(n));
  });
  std::vector<WorkLocation> out;
  for (const auto& [id, n] : nodes) {
    // Only areas and lines become work locations, but every node stays in the map so it can still
    // act as an ancestor.
    if (n.type != "ARE" && n.type != "LIN") continue;
    WorkLocation l;
    l.id = id;
    l.code = n.code;
    l.description = n.description;
    l.type = n.type;
    l.nfc_tag = n.nfc_tag;
    // The chain lists the node first, then its ancestors upward. It ends at a root, at a parent id
    // not in the map, or at kMaxDepth entries.
    std::vector<const Node*> chain{&n};
    for (auto parent = n.parent; parent && chain.size() < kMaxDepth;) {
      auto it = nodes.find(*parent);
      if (it == nodes.end()) break;
      chain.push_back(&it->second);
      parent = it->second.parent;
    }
    // Walking the chain backwards puts the root first, e.g. "Stabilimento › Reparto › Linea".
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      l.path += (l.path.empty() ? "" : " › ") + (*it)->description;
    // This value stays only when no node in the chain has a position. Example: a line without geo
    // under an area at radius 50 takes the area's coordinates and radius 50, own_geo false, and
    // geo_from set to the area's code and description.
    l.radius_m = n.radius_m.value_or(kDefaultRadiusM);
    for (const Node* holder : chain) {
      if (!holder->latitude) continue;
      l.latitude = holder->latitude;
      l.longitude = holder->longitude;
      l.radius_m = holder->radius_m.value_or(kDefaultRadiusM);
      l.own_geo = holder == &n;
      if (!l.own_geo) l.geo_from = holder->code + " " + holder->description;
      break;
    }
    out.push_back(std::move(l));
  }
  // Sorted by plain byte-wise comparison of codes.
  std::sort(out.begin(), out.end(), [](const WorkLocation& a, const WorkLocation& b) { return a.code < b.code; });
  return out;
}

// Missing coordinates become JSON null, not zero.
json::object location_json(const WorkLocation& l) {
  return {{"id", l.id},
          {"code", l.code},
          {"description", l.description},
          {"type", l.type},
          {"path", l.path},
          {"latitude", number_or_null(l.latitude)},
          {"longitude", number_or_null(l.longitude)},
          {"radius_m", l.radius_m},
          {"own_geo", l.own_geo},
          {"geo_from", l.geo_from},
          {"nfc_tag", l.nfc_tag}};
}

void register_location_routes(Router& router) {
  // The locations view reads them; the punch view's picker needs them to punch.
  router.add("GET", "/timesheet/locations",
             Access::permission_code("timesheet.punch.read").or_permission("timesheet.punch.create"), list_locations);
}

}  // namespace keldra::timesheet
