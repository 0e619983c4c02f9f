#pragma once
// Where a punch was taken compared with a work zone: pure arithmetic, no database.
#include <optional>

namespace keldra::timesheet {

// Great-circle distance in metres between two points given in degrees (mean Earth radius).
double distance_m(double lat1, double lon1, double lat2, double lon2);

// Beyond this the reading says nothing about being on a site: the zone check is left undecided.
constexpr double kMaxUsefulAccuracyM = 1000;

struct ZoneCheck {
  std::optional<bool> in_area;      // nothing when the reading is too coarse to tell
  std::optional<double> outside_m;  // how far beyond the zone's edge, when outside
};

// Inside when the distance, less the reading's accuracy, is within the radius: a reading that may
// be on the site counts as on the site.
ZoneCheck check_zone(double distance, double accuracy_m, double radius_m);

}  // namespace keldra::timesheet
