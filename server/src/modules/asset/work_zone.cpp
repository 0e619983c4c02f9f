// The work zone of an asset: where it is, how far around it counts as "there", and the NFC tag
// fixed on site. Attendance recognises punches by it.
#include <boost/json/value.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/api_error.hpp"
#include "modules/asset/registry.hpp"
#include "request/context.hpp"

namespace keldra::asset {
namespace {

namespace json = boost::json;

// The radius range is inclusive at both ends: 10 to 50,000 metres.
constexpr std::int64_t kMinRadiusM = 10;
// A work zone is a site, not a region: beyond this a punch "nearby" means nothing.
constexpr std::int64_t kMaxRadiusM = 50'000;
constexpr std::size_t kMaxAddress = 300;
// NFC UIDs are 4, 7 or 10 bytes long.
constexpr std::size_t kMinTagBytes = 4;
// Measured in bytes, so a normalised tag holds 8 to 20 hex digits, always an even number.
constexpr std::size_t kMaxTagBytes = 10;

constexpr const char* kSelectZone =
    "SELECT latitude, longitude, radius_m, address, nfc_tag FROM asset_geo WHERE asset_id = ? AND company_id = ?";
// Looks for another asset of the company with the same tag. The asset being saved is left out, so
// saving it again with its own tag passes.
constexpr const char* kTagHolder =
    "SELECT c.code_id FROM asset_geo g JOIN asset_asset a ON a.id = g.asset_id JOIN asset_code c ON c.id = a.code_id "
    "WHERE g.company_id = ? AND g.nfc_tag = ? AND g.asset_id <> ?";

// Coordinates are kept to 7 decimals (about a centimetre) and written as plain decimals.
constexpr double kCoordinateScale = 1e7;

// Rounds to 7 decimals. Example: 45.40642345678 times 1e7 is 454064234.5678, which rounds to
// 454064235, giving 45.4064235.
double rounded(double v) { return std::round(v * kCoordinateScale) / kCoordinateScale; }

// Parses a stored coordinate as text and rounds it. Text that does not parse yields no coordinate
// rather than an error.
std::optional<double> coordinate(std::string_view text) {
  double v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc()) return std::nullopt;
  return rounded(v);
}

// Null means the coordinate was not given and is accepted. Otherwise the value must lie within
// ±limit, bounds included, and the message prints the limit as a whole number.
void check_coordinate(const json::value& v, const char* name, const char* label, double limit) {
  if (v.is_null()) return;
  double d = v.to_number<double>();
  if (d < -limit || d > limit)
    throw ApiError::validation(name, std::string("La ") + label + " deve stare tra -" +
                                         std::to_string(static_cast<int>(limit)) + " e " +
                                         std::to_string(static_cast<int>(limit)) + ".");
}

// A tag UID as readers print it ("04:a2:24:b2", "04-A2-24-B2"), kept in capitals without separators.
std::string normalised_tag(const json::value& v) {
  // A null tag gives an empty string, which validate_zone stores as null.
  if (v.is_null()) return {};
  std::string tag;
  for (char c : v.as_string()) {
    // Colons, hyphens and spaces are skipped wherever they appear, so every reader format listed
    // above gives the same tag.
    if (c == ':' || c == '-' || c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      throw ApiError::validation("nfc_tag", "Il tag NFC deve essere un UID esadecimale (cifre 0-9 e lettere A-F).");
    tag += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Example: "04:a2:24:b2" gives "04A224B2", 8 digits or 4 bytes, which is accepted. Six digits,
  // or any odd count, is refused.
  if (!tag.empty() && (tag.size() % 2 || tag.size() < 2 * kMinTagBytes || tag.size() > 2 * kMaxTagBytes))
    throw ApiError::validation("nfc_tag", "Il tag NFC deve essere un UID di " + std::to_string(kMinTagBytes) + "-" +
                                              std::to_string(kMaxTagBytes) + " byte (es. 04A224B2C35E80).");
  return tag;
}

// id is the asset whose zone is being written. It is used only to exclude that asset from the tag
// check.
void validate_zone(RequestContext& ctx, std::int64_t id, json::object& values) {
  const json::value &lat = values["latitude"], &lon = values["longitude"];
  // Coordinates come as a pair: exactly one null is refused, and the error names the missing one.
  if (lat.is_null() != lon.is_null())
    throw ApiError::validation(lat.is_null() ? "latitude" : "longitude",
                               "Indicare sia la latitudine sia la longitudine, o nessuna delle due.");
  check_coordinate(lat, "latitude", "latitudine", 90);
  check_coordinate(lon, "longitude", "longitudine", 180);
  // A radius of 0 means "not given" and is replaced by the default before the range check.
  if (values["radius_m"].as_int64() == 0) values["radius_m"] = kDefaultZoneRadiusM;
  std::int64_t radius = values["radius_m"].as_int64();
  if (radius < kMinRadiusM || radius > kMaxRadiusM)
    throw ApiError::validation("radius_m", "Il raggio deve stare tra " + std::to_string(kMinRadiusM) + " e " +
                                               std::to_string(kMaxRadiusM) + " m.");
  std::string tag = normalised_tag(values["nfc_tag"]);
  // No tag is stored as null rather than an empty string.
  values["nfc_tag"] = tag.empty() ? json::value(nullptr) : json::value(tag);
  if (!tag.empty()) {
    auto holder = ctx.db().query(kTagHolder, {ctx.company_id(), tag, id});
    if (!holder.empty())
      throw ApiError::conflict("Il tag NFC " + tag + " è già associato all'asset " + holder.first().text(0) + ".");
  }
}

}  // namespace

// Returns nothing when the asset has no zone row. Coordinates are read as text and rounded as they
// are written, and a null coordinate stays unset.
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

// Prints 7 decimals, then drops trailing zeros and a bare point. Examples: 45.4064 gives "45.4064"
// and 12.0 gives "12". A tiny negative such as -0.00000001 prints "-0.0000000", which becomes "-0"
// and is returned as "0".
std::string coordinate_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// The zone is a sub-resource under the segment "geo", one row in asset_geo keyed by asset_id.
resource::SubResource work_zone() {
  resource::SubResource s;
  s.segment = "geo";
  s.table = "asset_geo";
  s.key = "asset_id";
  s.fields = {
      resource::Field::real("latitude", "Latitudine"),
      resource::Field::real("longitude", "Longitudine"),
      resource::Field::integer("radius_m", "Raggio (m)").with_default(kDefaultZoneRadiusM),
      resource::Field::text("address", "Indirizzo").with_max_length(kMaxAddress),
      resource::Field::text("nfc_tag", "Tag NFC").with_max_length(64),
  };
  // validate_zone normalises the tag and the radius in the values before they are stored.
  s.validate = validate_zone;
  return s;
}

}  // namespace keldra::asset
