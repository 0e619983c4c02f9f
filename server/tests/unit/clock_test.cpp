// Stored instants read back, and shown in the business time zone across the summer-time changes.
#include "core/clock.hpp"

#include <gtest/gtest.h>

namespace keldra {
namespace {

TEST(Clock, StoredInstantsAreReadBackAndOtherTextsRefused) {
  for (std::int64_t millis : {0LL, 1'781'049'073'123LL, 1'798'761'599'999LL})
    EXPECT_EQ(parse_utc_iso(utc_iso(millis)), millis) << utc_iso(millis);
  EXPECT_EQ(parse_utc_iso("2026-03-29T01:00:00Z"), 1'774'746'000'000LL);
  for (const char* text : {"", "2026-02-30T00:00:00.000Z", "2026-01-01 00:00:00.000Z", "2026-01-01T24:00:00.000Z",
                           "2026-01-01T00:00:00.000", "2026-01-01T00:00:00.00Z", "2026-01-01T00:00:00.000Z "})
    EXPECT_FALSE(parse_utc_iso(text).has_value()) << text;
}

TEST(Clock, LocalTimeFollowsRomeWinterAndSummerTime) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-01-15T10:00:00.000Z", "15/01/2026 11:00"},
      {"2026-07-01T22:30:00.000Z", "02/07/2026 00:30"},
      {"2026-03-29T00:59:59.999Z", "29/03/2026 01:59"},  // summer time starts at 01:00 UTC
      {"2026-03-29T01:00:00.000Z", "29/03/2026 03:00"},
      {"2026-10-25T00:59:00.000Z", "25/10/2026 02:59"},  // and ends at 01:00 UTC
      {"2026-10-25T01:00:00.000Z", "25/10/2026 02:00"},
      {"2026-12-31T23:30:00.000Z", "01/01/2027 00:30"},
      {"2028-02-29T12:00:00.000Z", "29/02/2028 13:00"},
  };
  for (const auto& [utc, local] : cases) EXPECT_EQ(local_date_time(*parse_utc_iso(utc)), local) << utc;
}

}  // namespace
}  // namespace keldra
