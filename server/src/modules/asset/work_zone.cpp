// The work zone of an asset: where it is, how far around it counts as "there", and the NFC tag
// fixed on site. Attendance recognises punches by it.
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "http/context.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/asset/registry.hpp"

namespace keldra::asset {
namespace {

namespace json = boost::json;

constexpr std::int64_t kMinRadiusM = 10;
// A work zone is a site, not a region: beyond this a punch "nearby" means nothing.
constexpr std::int64_t kMaxRadiusM = 50'000;
constexpr std::size_t kMaxAddress = 300;
// NFC UIDs are 4, 7 or 10 bytes long.
constexpr std::size_t kMinTagBytes = 4;
constexpr std::size_t kMaxTagBytes = 10;

constexpr const char* kSelectZone =
    "SELECT latitude, longitude, radius_m, address, nfc_tag FROM asset_geo WHERE asset_id = ? AND company_id = ?";
constexpr const char* kSaveZone =
    "INSERT INTO asset_geo (asset_id, company_id, latitude, longitude, radius_m, address, nfc_tag, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (asset_id) DO UPDATE SET latitude = excluded.latitude, "
    "longitude = excluded.longitude, radius_m = excluded.radius_m, address = excluded.address, "
    "nfc_tag = excluded.nfc_tag, updated_at = excluded.updated_at";
constexpr const char* kTagHolder =
    "SELECT c.code_id FROM asset_geo g JOIN asset_asset a ON a.id = g.asset_id JOIN asset_code c ON c.id = a.code_id "
    "WHERE g.company_id = ? AND g.nfc_tag = ? AND g.asset_id <> ?";

// Coordinates are kept to 7 decimals (about a centimetre) and written as plain decimals.
constexpr double kCoordinateScale = 1e7;

double rounded(double v) { return std::round(v * kCoordinateScale) / kCoordinateScale; }

std::optional<double> coordinate(std::string_view text) {
  double v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc()) return std::nullopt;
  return rounded(v);
}

std::string plain(const json::value& v) { return v.is_null() ? "null" : coordinate_text(v.as_double()); }

http::Response zone_reply(const json::object& zone) {
  json::object rest = zone;
  rest.erase("latitude");
  rest.erase("longitude");
  std::string text = json::serialize(rest);
  http::Response res;
  res.body = "{\"latitude\":" + plain(zone.at("latitude")) + ",\"longitude\":" + plain(zone.at("longitude")) + "," +
             text.substr(1);
  return res;
}

json::object zone_of(RequestContext& ctx, std::int64_t id) {
  WorkZone zone = load_work_zone(ctx, id).value_or(WorkZone{});
  auto coordinate_value = [](const std::optional<double>& d) { return d ? json::value(*d) : json::value(nullptr); };
  return json::object{{"latitude", coordinate_value(zone.latitude)},
                      {"longitude", coordinate_value(zone.longitude)},
                      {"radius_m", zone.radius_m},
                      {"address", zone.address},
                      {"nfc_tag", zone.nfc_tag}};
}

std::optional<double> read_coordinate(const json::object& body, const char* name, const char* label, double limit) {
  const json::value* v = body.if_contains(name);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_number()) throw ApiError::validation(name, std::string("La ") + label + " deve essere un numero.");
  double d = v->to_number<double>();
  if (!std::isfinite(d) || d < -limit || d > limit)
    throw ApiError::validation(name, std::string("La ") + label + " deve stare tra -" +
                                         std::to_string(static_cast<int>(limit)) + " e " +
                                         std::to_string(static_cast<int>(limit)) + ".");
  return rounded(d);
}

// A tag UID as readers print it ("04:a2:24:b2", "04-A2-24-B2"), kept in capitals without separators.
std::string read_tag(const json::object& body) {
  const json::value* v = body.if_contains("nfc_tag");
  if (!v || v->is_null()) return {};
  if (!v->is_string()) throw ApiError::validation("nfc_tag", "Il tag NFC deve essere un testo.");
  std::string tag;
  for (char c : v->as_string()) {
    if (c == ':' || c == '-' || c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      throw ApiError::validation("nfc_tag", "Il tag NFC deve essere un UID esadecimale (cifre 0-9 e lettere A-F).");
    tag += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (!tag.empty() && (tag.size() % 2 || tag.size() < 2 * kMinTagBytes || tag.size() > 2 * kMaxTagBytes))
    throw ApiError::validation("nfc_tag", "Il tag NFC deve essere un UID di " + std::to_string(kMinTagBytes) + "-" +
                                              std::to_string(kMaxTagBytes) + " byte (es. 04A224B2C35E80).");
  return tag;
}

http::Response get_zone(RequestContext& ctx) {
  std::int64_t id = ctx.id_param();
  if (!load_asset_row(ctx, id)) throw ApiError::not_found();
  return zone_reply(zone_of(ctx, id));
}

http::Response put_zone(RequestContext& ctx) {
  std::int64_t id = ctx.id_param();
  const json::object& body = ctx.body();
  auto lat = read_coordinate(body, "latitude", "latitudine", 90);
  auto lon = read_coordinate(body, "longitude", "longitudine", 180);
  if (lat.has_value() != lon.has_value())
    throw ApiError::validation(lat ? "longitude" : "latitude",
                               "Indicare sia la latitudine sia la longitudine, o nessuna delle due.");
  std::int64_t radius = kDefaultZoneRadiusM;
  if (const json::value* r = body.if_contains("radius_m"); r && !r->is_null()) {
    if (!r->is_number() || r->to_number<double>() != std::floor(r->to_number<double>()))
      throw ApiError::validation("radius_m", "Il raggio deve essere un numero intero di metri.");
    radius = static_cast<std::int64_t>(r->to_number<double>());
    if (radius == 0) radius = kDefaultZoneRadiusM;
    if (radius < kMinRadiusM || radius > kMaxRadiusM)
      throw ApiError::validation("radius_m", "Il raggio deve stare tra " + std::to_string(kMinRadiusM) + " e " +
                                                 std::to_string(kMaxRadiusM) + " m.");
  }
  std::string address;
  if (const json::value* a = body.if_contains("address"); a && a->is_string()) address = std::string(a->as_string());
  if (address.size() > kMaxAddress)
    throw ApiError::validation("address", "L'indirizzo supera i " + std::to_string(kMaxAddress) + " caratteri.");
  std::string tag = read_tag(body);

  return ctx.write([&] {
    auto row = load_asset_row(ctx, id);
    if (!row) throw ApiError::not_found();
    if (!tag.empty()) {
      auto holder = ctx.db().query(kTagHolder, {ctx.company_id(), tag, id});
      if (!holder.empty())
        throw ApiError::conflict("Il tag NFC " + tag + " è già associato all'asset " + holder.first().text(0) + ".");
    }
    json::object before = zone_of(ctx, id);
    json::object after{{"latitude", lat ? json::value(*lat) : json::value(nullptr)},
                       {"longitude", lon ? json::value(*lon) : json::value(nullptr)},
                       {"radius_m", radius},
                       {"address", address},
                       {"nfc_tag", tag}};
    AuditEntry e{"UPDATE", "asset", "Asset", id, row->code_text};
    for (const auto& [k, v] : after)
      if (before.at(k) != v) record_change(e, k, before.at(k), v);
    if (e.changes.empty()) return zone_reply(before);
    auto param = [](const std::optional<double>& d) { return d ? db::Param(*d) : db::Param(db::Null{}); };
    ctx.db().query(kSaveZone, {id, ctx.company_id(), param(lat), param(lon), radius, address, tag, now_utc_iso()});
    ctx.audit(e);
    ctx.announce("/asset/assets/" + std::to_string(id) + "/geo");
    return zone_reply(zone_of(ctx, id));
  });
}

}  // namespace

std::optional<WorkZone> load_work_zone(RequestContext& ctx, std::int64_t asset_id) {
  std::optional<WorkZone> zone;
  ctx.db().each(kSelectZone, {asset_id, ctx.company_id()}, [&](const db::RowView& r) {
    WorkZone& z = zone.emplace();
    if (!r.is_null(0)) z.latitude = coordinate(r.text(0));
    if (!r.is_null(1)) z.longitude = coordinate(r.text(1));
    z.radius_m = std::stoll(std::string(r.text(2)));
    z.address = r.text(3);
    z.nfc_tag = r.text(4);
  });
  return zone;
}

std::string coordinate_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

void register_geo_routes(Router& router) {
  router.add("GET", "/asset/assets/{id}/geo", Access::permission_code("asset.asset.read"), get_zone);
  router.add("PUT", "/asset/assets/{id}/geo", Access::permission_code("asset.asset.update"), put_zone);
}

}  // namespace keldra::asset
