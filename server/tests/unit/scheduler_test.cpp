// The scheduler's calendar: the dates of each frequency (month ends, 29 February), the first date
// after a long gap, and when a business day begins across the summer-time changes.
#include "core/scheduler.hpp"

#include <gtest/gtest.h>

#include "core/clock.hpp"

namespace keldra::scheduler {
namespace {

TEST(SchedulerCalendar, NextDateFollowsTheSeriesOfItsStart) {
  struct Case {
    const char* frequency;
    const char* start;
    const char* after;
    const char* next;
  };
  const Case cases[] = {
      {"DAILY", "2026-03-28", "2026-03-28", "2026-03-29"},
      {"DAILY", "2026-10-24", "2026-10-25", "2026-10-26"},
      {"WEEKLY", "2026-01-05", "2026-01-05", "2026-01-12"},
      {"WEEKLY", "2026-01-05", "2026-01-11", "2026-01-12"},
      {"WEEKLY", "2026-12-28", "2026-12-31", "2027-01-04"},
      // On the 31st: the last day of shorter months, and back to the 31st after them.
      {"MONTHLY", "2026-01-31", "2026-01-31", "2026-02-28"},
      {"MONTHLY", "2026-01-31", "2026-02-28", "2026-03-31"},
      {"MONTHLY", "2026-01-31", "2026-04-01", "2026-04-30"},
      {"MONTHLY", "2028-01-31", "2028-02-01", "2028-02-29"},
      {"QUARTERLY", "2026-11-30", "2026-12-01", "2027-02-28"},
      {"SEMI_ANNUAL", "2026-08-31", "2026-09-01", "2027-02-28"},
      // 29 February: the 28th in other years, the 29th again in leap years.
      {"ANNUAL", "2028-02-29", "2028-02-29", "2029-02-28"},
      {"ANNUAL", "2028-02-29", "2031-03-01", "2032-02-29"},
      {"BIENNIAL", "2028-02-29", "2028-03-01", "2030-02-28"},
      // A start still to come is the next date itself.
      {"MONTHLY", "2027-01-15", "2026-12-13", "2027-01-15"},
      // After a gap of many periods, the first date past the gap: one run covers it.
      {"MONTHLY", "2026-01-31", "2026-07-10", "2026-07-31"},
      {"DAILY", "2026-01-01", "2026-12-13", "2026-12-14"},
      {"WEEKLY", "2025-01-06", "2026-12-13", "2026-12-14"},
  };
  for (const auto& c : cases) {
    auto f = frequency_of(c.frequency);
    ASSERT_TRUE(f) << c.frequency;
    EXPECT_EQ(next_after(c.start, *f, c.after), c.next) << c.frequency << " from " << c.start << " after " << c.after;
  }
  EXPECT_FALSE(frequency_of("FORTNIGHTLY"));
}

TEST(SchedulerCalendar, OccurrencesOfTheMonthEndComeBackToTheirDay) {
  const char* expected[] = {"2026-01-31", "2026-02-28", "2026-03-31", "2026-04-30", "2026-05-31"};
  for (int n = 0; n < 5; ++n) EXPECT_EQ(occurrence("2026-01-31", Frequency::kMonthly, n), expected[n]) << n;
  EXPECT_EQ(occurrence("2026-03-10", Frequency::kDaily, -10), "2026-02-28");
}

TEST(SchedulerCalendar, BusinessDayBeginsAtLocalMidnightOnBothSidesOfSummerTime) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-03-28", "2026-03-27T23:00:00.000Z"},
      {"2026-03-29", "2026-03-28T23:00:00.000Z"},  // the night the clocks go forward
      {"2026-03-30", "2026-03-29T22:00:00.000Z"},
      {"2026-10-25", "2026-10-24T22:00:00.000Z"},  // the night they go back
      {"2026-10-26", "2026-10-25T23:00:00.000Z"},
      {"2028-02-29", "2028-02-28T23:00:00.000Z"},
  };
  for (const auto& [date, utc] : cases) {
    std::int64_t start = start_of_day(date);
    EXPECT_EQ(utc_iso(start), utc) << date;
    // Due from that instant on, not a millisecond before.
    EXPECT_EQ(local_date(start), date);
    EXPECT_LT(local_date(start - 1), date);
  }
}

TEST(SchedulerCalendar, OnlyRealDaysAreDates) {
  for (const char* ok : {"2026-12-13", "2028-02-29"}) EXPECT_TRUE(valid_date(ok)) << ok;
  for (const char* bad : {"", "2026-02-29", "2026-13-01", "2026-1-01", "13/12/2026", "2026-12-13T00:00:00Z"})
    EXPECT_FALSE(valid_date(bad)) << bad;
}

}  // namespace
}  // namespace keldra::scheduler
