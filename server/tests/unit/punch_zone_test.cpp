// Distances on the sphere, the inside/outside rule that flags punches taken away from a site, and
// where a working day begins.
#include <gtest/gtest.h>

#include <optional>

#include "core/clock.hpp"
#include "modules/timesheet/timesheet.hpp"
#include "modules/timesheet/zone.hpp"

namespace keldra::timesheet {
namespace {

TEST(PunchZone, GreatCircleDistances) {
  struct Case {
    const char* name;
    double lat1, lon1, lat2, lon2, metres, tolerance;
  };
  const Case cases[] = {
      {"same point", 45.3965, 11.9281, 45.3965, 11.9281, 0, 1e-6},
      {"a degree of latitude", 45, 11, 46, 11, 111'195, 1},
      {"a degree of longitude on the equator", 0, 10, 0, 11, 111'195, 1},
      {"across the antimeridian", 0, 179.9995, 0, -179.9995, 111.2, 0.1},
      {"over the pole", 89.9995, 0, 89.9995, 180, 111.2, 0.1},
      {"half the world", 0, 0, 0, 180, 20'015'114, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(distance_m(c.lat1, c.lon1, c.lat2, c.lon2), c.metres, c.tolerance);
    EXPECT_NEAR(distance_m(c.lat2, c.lon2, c.lat1, c.lon1), c.metres, c.tolerance);
  }
}

TEST(PunchZone, InsideWhenTheReadingMayBeWithinTheRadius) {
  struct Case {
    const char* name;
    double distance, accuracy, radius;
    std::optional<bool> in_area;
    std::optional<double> outside_m;
  };
  const Case cases[] = {
      {"at the centre", 0, 0, 60, true, std::nullopt},
      {"just inside", 59.9, 0, 60, true, std::nullopt},
      {"on the edge", 60, 0, 60, true, std::nullopt},
      {"just outside", 60.1, 0, 60, false, 0.1},
      {"outside, within the accuracy", 100, 40, 60, true, std::nullopt},
      {"outside, beyond the accuracy", 100.5, 40, 60, false, 40.5},
      {"far off with a fine reading", 1'000, 5, 60, false, 940},
      {"reading too coarse to tell", 1'000, kMaxUsefulAccuracyM + 1, 60, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneCheck z = check_zone(c.distance, c.accuracy, c.radius);
    EXPECT_EQ(z.in_area, c.in_area);
    ASSERT_EQ(z.outside_m.has_value(), c.outside_m.has_value());
    if (c.outside_m) {
      EXPECT_NEAR(*z.outside_m, *c.outside_m, 1e-9);
    }
  }
  // Across the antimeridian a site just over the line is as near as one on this side.
  double d = distance_m(-16.5, 179.9999, -16.5, -179.9999);
  EXPECT_EQ(check_zone(d, 0, 50).in_area, true);
}

// Hours of the day count from the business day's midnight, in winter and in summer time.
TEST(PunchZone, BusinessDayStartsAtLocalMidnight) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-12-13T12:00:00Z", "2026-12-12T23:00:00.000Z"},
      {"2026-12-12T23:30:00Z", "2026-12-12T23:00:00.000Z"},
      {"2026-07-01T21:59:59Z", "2026-06-30T22:00:00.000Z"},
      {"2026-03-29T12:00:00Z", "2026-03-28T23:00:00.000Z"},
  };
  for (const auto& [at, start] : cases) {
    SCOPED_TRACE(at);
    EXPECT_EQ(utc_iso(business_day_start(*parse_utc_iso(at))), start);
  }
}

}  // namespace
}  // namespace keldra::timesheet
