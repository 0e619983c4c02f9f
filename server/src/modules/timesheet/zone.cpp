/*
 * Measures how far a punch's reading is from a work zone's centre, then decides whether it counts
 * as inside that zone. check_zone takes the distance that distance_m returns.
 */
#include "modules/timesheet/zone.hpp"

#include <cmath>
#include <numbers>

namespace keldra::timesheet {

namespace {
constexpr double kEarthRadiusM = 6'371'008.8;
double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
}  // namespace

double distance_m(double lat1, double lon1, double lat2, double lon2) {
  // Haversine: well conditioned for the short distances that matter here.
  double dlat = radians(lat2 - lat1), dlon = radians(lon2 - lon1);
  double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
             std::cos(radians(lat1)) * std::cos(radians(lat2)) * std::sin(dlon / 2) * std::sin(dlon / 2);
  // Clamping sqrt(a) to 1 keeps asin within its domain when rounding pushes a slightly past 1 for
  // points that are nearly antipodal.
  return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(a)));
}

ZoneCheck check_zone(double distance, double accuracy_m, double radius_m) {
  if (accuracy_m > kMaxUsefulAccuracyM) return {};
  if (distance - accuracy_m <= radius_m) return {true, std::nullopt};
  return {false, distance - radius_m};
}

}  // namespace keldra::timesheet
