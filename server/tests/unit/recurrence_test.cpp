// Occurrences of repeating events: the rules people write, exclusions, the change to summer time
// and all-day events, which are dates and never move.
#include "modules/calendar/recurrence.hpp"

#include <gtest/gtest.h>

#include "core/clock.hpp"

namespace keldra::calendar {
namespace {

// The optional returned by parse_utc_iso is dereferenced unchecked, so every literal in these
// tests must parse.
std::int64_t at(const char* iso) { return *parse_utc_iso(iso); }

// Converts each occurrence's start to ISO text so that failures print readable instants. The
// overflow flag is dropped; the test that checks it calls expand directly.
std::vector<std::string> starts(const Series& s, const char* from, const char* to, std::size_t limit = 100) {
  std::vector<std::string> out;
  for (const auto& o : expand(s, at(from), at(to), limit).occurrences) out.push_back(utc_iso(o.start));
  return out;
}

// A timed series takes its start and end instants, all-day false, a zone, a rule and no
// exclusions. Rome is the default so that wall-clock rules cross summer time.
Series timed(const char* start, const char* end, std::string rule, std::string zone = "Europe/Rome") {
  return Series{at(start), at(end), false, std::move(zone), std::move(rule), {}};
}

// An all-day series runs from the first day's UTC midnight to the midnight after its last day, so
// a one-day event spans exactly 24 hours.
Series all_day(const char* first_day, const char* day_after_last, std::string rule) {
  return Series{at(first_day), at(day_after_last), true, "Europe/Rome", std::move(rule), {}};
}

struct Case {
  const char* name;
  Series series;
  const char* from;
  const char* to;
  std::vector<std::string> expected;
};

TEST(Recurrence, ExpandsTheRulesPeopleWrite) {
  const Case cases[] = {
      {"daily with count",
       timed("2026-03-02T08:00:00.000Z", "2026-03-02T09:00:00.000Z", "FREQ=DAILY;COUNT=3"),
       "2026-01-01T00:00:00.000Z",
       "2027-01-01T00:00:00.000Z",
       {"2026-03-02T08:00:00.000Z", "2026-03-03T08:00:00.000Z", "2026-03-04T08:00:00.000Z"}},
      {"weekly on MO,WE,FR until a day, in winter",
       timed("2026-01-05T14:00:00.000Z", "2026-01-05T15:00:00.000Z",
             "FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20260114T235959Z"),
       "2026-01-01T00:00:00.000Z",
       "2026-02-01T00:00:00.000Z",
       {"2026-01-05T14:00:00.000Z", "2026-01-07T14:00:00.000Z", "2026-01-09T14:00:00.000Z", "2026-01-12T14:00:00.000Z",
        "2026-01-14T14:00:00.000Z"}},
      // Months without a 31st have no occurrence.
      {"monthly on the 31st",
       timed("2026-01-31T09:00:00.000Z", "2026-01-31T10:00:00.000Z", "FREQ=MONTHLY;BYMONTHDAY=31", "UTC"),
       "2026-01-01T00:00:00.000Z",
       "2026-08-01T00:00:00.000Z",
       {"2026-01-31T09:00:00.000Z", "2026-03-31T09:00:00.000Z", "2026-05-31T09:00:00.000Z",
        "2026-07-31T09:00:00.000Z"}},
      {"yearly on 29 February",
       all_day("2024-02-29T00:00:00.000Z", "2024-03-01T00:00:00.000Z", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29"),
       "2024-01-01T00:00:00.000Z",
       "2033-01-01T00:00:00.000Z",
       {"2024-02-29T00:00:00.000Z", "2028-02-29T00:00:00.000Z", "2032-02-29T00:00:00.000Z"}},
      // 09:00 in Rome is 08:00 UTC in winter and 07:00 UTC from 29 March 2026.
      {"the change to summer time keeps the wall clock",
       timed("2026-03-27T08:00:00.000Z", "2026-03-27T09:00:00.000Z", "FREQ=DAILY"),
       "2026-03-27T00:00:00.000Z",
       "2026-03-31T00:00:00.000Z",
       {"2026-03-27T08:00:00.000Z", "2026-03-28T08:00:00.000Z", "2026-03-29T07:00:00.000Z",
        "2026-03-30T07:00:00.000Z"}},
      {"all-day across months stays on its dates",
       all_day("2026-01-30T00:00:00.000Z", "2026-02-02T00:00:00.000Z", "FREQ=MONTHLY;COUNT=3"),
       "2026-01-01T00:00:00.000Z",
       "2026-12-31T00:00:00.000Z",
       {"2026-01-30T00:00:00.000Z", "2026-03-30T00:00:00.000Z", "2026-04-30T00:00:00.000Z"}},
      // An occurrence that began before the range but still runs is in it.
      {"overlap at the start of the range",
       all_day("2026-01-30T00:00:00.000Z", "2026-02-02T00:00:00.000Z", ""),
       "2026-02-01T00:00:00.000Z",
       "2026-02-10T00:00:00.000Z",
       {"2026-01-30T00:00:00.000Z"}},
  };
  // In the monthly 31st case, February, April and June are skipped rather than moved to their last
  // day, which leaves four starts between January and July.
  for (const auto& c : cases) EXPECT_EQ(starts(c.series, c.from, c.to), c.expected) << c.name;
}

// The event covers 30 January to 1 February. February has no 30th, so the second occurrence starts
// on 30 March. Its end of 2 April shows the three-day length is kept.
TEST(Recurrence, AllDayOccurrencesLastTheirDays) {
  auto got = expand(all_day("2026-01-30T00:00:00.000Z", "2026-02-02T00:00:00.000Z", "FREQ=MONTHLY;COUNT=2"),
                    at("2026-01-01T00:00:00.000Z"), at("2026-12-31T00:00:00.000Z"), 10);
  ASSERT_EQ(got.occurrences.size(), 2u);
  EXPECT_EQ(utc_iso(got.occurrences[1].end), "2026-04-02T00:00:00.000Z");
}

TEST(Recurrence, ExclusionsAndTheCapOnOccurrences) {
  Series s = timed("2026-03-02T08:00:00.000Z", "2026-03-02T09:00:00.000Z", "FREQ=DAILY;COUNT=4");
  // The excluded 3 March still uses up one of the four counted occurrences, so the last start is 5
  // March, not 6 March.
  s.excluded.insert(at("2026-03-03T08:00:00.000Z"));
  EXPECT_EQ(
      starts(s, "2026-03-01T00:00:00.000Z", "2026-04-01T00:00:00.000Z"),
      (std::vector<std::string>{"2026-03-02T08:00:00.000Z", "2026-03-04T08:00:00.000Z", "2026-03-05T08:00:00.000Z"}));
  // is_occurrence still accepts an excluded instant but rejects 08:30, which is off the rule, and
  // 6 March, which is past COUNT=4.
  EXPECT_TRUE(is_occurrence(s, at("2026-03-03T08:00:00.000Z")));
  EXPECT_FALSE(is_occurrence(s, at("2026-03-03T08:30:00.000Z")));
  EXPECT_FALSE(is_occurrence(s, at("2026-03-06T08:00:00.000Z")));

  Series forever = timed("2026-01-01T08:00:00.000Z", "2026-01-01T09:00:00.000Z", "FREQ=DAILY");
  // A year of daily occurrences is far past the limit of 10: the first 10 are returned and
  // overflow is set.
  auto capped = expand(forever, at("2026-01-01T00:00:00.000Z"), at("2027-01-01T00:00:00.000Z"), 10);
  EXPECT_EQ(capped.occurrences.size(), 10u);
  EXPECT_TRUE(capped.overflow);
  // 1 to 11 January holds exactly 10 starts, so reaching the limit without exceeding it does not
  // count as overflow.
  EXPECT_FALSE(expand(forever, at("2026-01-01T00:00:00.000Z"), at("2026-01-11T00:00:00.000Z"), 10).overflow);
}

TEST(Recurrence, RulesAreCheckedBeforeTheyAreStored) {
  // Normalising trims the text, drops the "rrule:" prefix and uppercases it. An empty rule is
  // accepted and stays empty.
  EXPECT_EQ(std::get<std::string>(normalised_rule(" rrule:freq=weekly;byday=mo,we ")), "FREQ=WEEKLY;BYDAY=MO,WE");
  EXPECT_EQ(std::get<std::string>(normalised_rule("")), "");
  // The rejected rules are, in order: an unknown frequency, a rule without FREQ, a minutely
  // frequency, COUNT and UNTIL together, a zero interval, and a 30 February that never occurs.
  for (const char* bad : {"FREQ=SOMETIMES", "BYDAY=MO", "FREQ=MINUTELY", "FREQ=DAILY;COUNT=3;UNTIL=20260101",
                          "FREQ=DAILY;INTERVAL=0", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30"})
    EXPECT_TRUE(std::holds_alternative<RuleError>(normalised_rule(bad))) << bad;
  EXPECT_TRUE(known_time_zone("Europe/Rome"));
  EXPECT_TRUE(known_time_zone("UTC"));
  EXPECT_FALSE(known_time_zone("Mars/Olympus"));
}

// A range far from the start is expanded from just before it: the occurrences are those a walk
// from the very start gives, across the changes of summer time and for every kind of rule.
TEST(Recurrence, ARangeFarFromTheStartGivesWhatAWalkFromTheStartGives) {
  // The rules mix intervals, weekday lists, ordinal weekdays such as -1FR, BYSETPOS, COUNT and
  // UNTIL, so every expansion path is compared against the full walk.
  const char* rules[] = {"FREQ=HOURLY",
                         "FREQ=HOURLY;BYHOUR=9,10",
                         "FREQ=HOURLY;INTERVAL=5;COUNT=9000",
                         "FREQ=DAILY;INTERVAL=3",
                         "FREQ=DAILY;BYDAY=MO,TU",
                         "FREQ=WEEKLY;BYDAY=MO,WE,FR",
                         "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,SU",
                         "FREQ=MONTHLY;BYMONTHDAY=31",
                         "FREQ=MONTHLY;BYDAY=-1FR;INTERVAL=2",
                         "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
                         "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29",
                         "FREQ=YEARLY;INTERVAL=3;BYMONTH=6,7;BYDAY=-1SU",
                         "FREQ=WEEKLY;UNTIL=20310322T000000Z;BYDAY=TH"};
  struct Range {
    const char* from;
    const char* to;
  };
  // Around the change to summer time, and a winter month.
  const Range ranges[] = {{"2031-03-27T00:00:00.000Z", "2031-04-02T00:00:00.000Z"},
                          {"2031-01-01T00:00:00.000Z", "2031-02-01T00:00:00.000Z"}};
  for (const char* rule : rules) {
    for (bool day : {false, true}) {
      // Hourly rules are skipped for all-day series.
      if (day && std::string_view(rule).starts_with("FREQ=HOURLY")) continue;
      // The timed start of 22:30 UTC is 23:30 in Rome in winter, so each hour-long occurrence ends
      // after local midnight, on the next date.
      Series s = day ? all_day("2029-02-28T00:00:00.000Z", "2029-03-01T00:00:00.000Z", rule)
                     : timed("2029-02-28T22:30:00.000Z", "2029-02-28T23:30:00.000Z", rule);
      for (const auto& [from, to] : ranges) {
        std::vector<std::string> walked;
        // This is the reference: expand from the series start to the end of the range with a large
        // limit. It keeps occurrences ending after `from`, the same overlap rule a range uses.
        for (const auto& o : expand(s, s.start, at(to), 100'000).occurrences)
          if (o.end > at(from)) walked.push_back(utc_iso(o.start));
        // starts expands from `from` directly and must give the same list as the walk.
        EXPECT_EQ(starts(s, from, to, 100'000), walked) << rule << (day ? " all day " : " ") << from;
        for (const auto& start : walked) EXPECT_TRUE(is_occurrence(s, at(start.c_str()))) << rule << " " << start;
      }
    }
  }
  // From 1900, hourly: a day of 2031 is 24 occurrences, reached without walking 130 years.
  Series old = timed("1900-01-01T08:00:00.000Z", "1900-01-01T08:05:00.000Z", "FREQ=HOURLY", "UTC");
  EXPECT_EQ(starts(old, "2031-05-06T00:00:00.000Z", "2031-05-07T00:00:00.000Z").size(), 24u);
  // too_costly yields a value only when it refuses a rule; an hourly rule from 1900 passes because
  // a range far ahead is reached without stepping from the start.
  EXPECT_FALSE(too_costly(old));
}

TEST(Recurrence, RulesThatCannotBeExpandedWithinTheBudgetAreRefused) {
  struct Row {
    const char* rule;
    bool refused;
  };
  const Row rows[] = {{"FREQ=HOURLY", false},
                      {"FREQ=DAILY;COUNT=5000", false},
                      {"FREQ=HOURLY;INTERVAL=2;UNTIL=20270101T000000Z", false},
                      {"FREQ=HOURLY;COUNT=100000", true},  // counted from the start, one by one
                      {"FREQ=HOURLY;INTERVAL=5", true}};
  // In these rows, COUNT=100000 hourly is refused while COUNT=5000 daily and an hourly rule ending
  // in 2027 are accepted; open-ended FREQ=HOURLY passes, but with INTERVAL=5 it is refused.
  for (const auto& [rule, refused] : rows)
    EXPECT_EQ(too_costly(timed("2026-03-02T08:00:00.000Z", "2026-03-02T09:00:00.000Z", rule)).has_value(), refused)
        << rule;
}

TEST(Recurrence, AnEndDayIsTheWholeOfThatDay) {
  struct Row {
    const char* rule;
    bool all_day;
    const char* zone;
    const char* expected;
  };
  const Row rows[] = {
      {"FREQ=DAILY;UNTIL=20310115", false, "Europe/Rome", "FREQ=DAILY;UNTIL=20310115T225959Z"},
      {"FREQ=DAILY;UNTIL=20310115;BYHOUR=9", false, "America/New_York", "FREQ=DAILY;UNTIL=20310116T045959Z;BYHOUR=9"},
      {"FREQ=DAILY;UNTIL=20310115T225959Z", false, "Europe/Rome", "FREQ=DAILY;UNTIL=20310115T225959Z"},
      {"FREQ=WEEKLY;UNTIL=20310115T120000Z", true, "Europe/Rome", "FREQ=WEEKLY;UNTIL=20310115"},
      {"FREQ=WEEKLY;UNTIL=20310115", true, "Europe/Rome", "FREQ=WEEKLY;UNTIL=20310115"},
      {"FREQ=WEEKLY;COUNT=3", false, "Europe/Rome", "FREQ=WEEKLY;COUNT=3"},
  };
  // For a timed series, a date UNTIL becomes the last second of that day in the series' zone. Rome
  // midnight on 16 January is 23:00 UTC on the 15th, giving T225959Z; New York's is 05:00 UTC on
  // the 16th, giving T045959Z. For an all-day series, an instant is cut down to its date.
  for (const auto& [rule, day, zone, expected] : rows) EXPECT_EQ(rule_for_series(rule, day, zone), expected) << rule;
  // A series cut short west of Greenwich stops before the occurrence it was cut at.
  Series west = timed("2031-01-13T08:00:00.000Z", "2031-01-13T09:00:00.000Z", "FREQ=DAILY", "America/New_York");
  // The cut at 08:00 UTC on 16 January is 03:00 in New York, which leaves starts on the 13th, 14th
  // and 15th.
  west.rrule = rule_ending_before(west, at("2031-01-16T08:00:00.000Z"));
  EXPECT_EQ(starts(west, "2031-01-01T00:00:00.000Z", "2031-02-01T00:00:00.000Z").size(), 3u) << west.rrule;
  // A rule stored with a date beside a timed start still ends with that day.
  Series s = timed("2031-01-13T08:00:00.000Z", "2031-01-13T09:00:00.000Z", "FREQ=DAILY;UNTIL=20310115");
  EXPECT_EQ(
      starts(s, "2031-01-01T00:00:00.000Z", "2031-02-01T00:00:00.000Z"),
      (std::vector<std::string>{"2031-01-13T08:00:00.000Z", "2031-01-14T08:00:00.000Z", "2031-01-15T08:00:00.000Z"}));
}

TEST(Recurrence, ASeriesCutShortEndsBeforeTheGivenOccurrence) {
  Series s = timed("2026-03-02T08:00:00.000Z", "2026-03-02T09:00:00.000Z", "FREQ=DAILY;COUNT=10");
  // Cutting at 5 March 08:00 replaces COUNT=10 with an UNTIL one second earlier, which keeps 2, 3
  // and 4 March.
  s.rrule = rule_ending_before(s, at("2026-03-05T08:00:00.000Z"));
  EXPECT_EQ(s.rrule, "FREQ=DAILY;UNTIL=20260305T075959Z");
  EXPECT_EQ(starts(s, "2026-03-01T00:00:00.000Z", "2026-04-01T00:00:00.000Z").size(), 3u);
  Series d = all_day("2026-03-02T00:00:00.000Z", "2026-03-03T00:00:00.000Z", "FREQ=WEEKLY");
  // For an all-day series the UNTIL is the date before the cut: the 16 March cut gives 15 March.
  EXPECT_EQ(rule_ending_before(d, at("2026-03-16T00:00:00.000Z")), "FREQ=WEEKLY;UNTIL=20260315");
}

TEST(Recurrence, ExclusionsFollowTheWallClockOfAMovedSeries) {
  // A daily 09:00 moved to 10:30: an exclusion after the change to summer time moves with it.
  Series before = timed("2026-03-27T08:00:00.000Z", "2026-03-27T09:00:00.000Z", "FREQ=DAILY");
  Series after = timed("2026-03-27T09:30:00.000Z", "2026-03-27T10:30:00.000Z", "FREQ=DAILY");
  // The series moves from 09:00 to 10:30 Rome time. The excluded 07:00 UTC on 30 March is 09:00
  // summer time, so it becomes 10:30 summer time, 08:30 UTC; the wall clock shifts, not the UTC
  // offset.
  EXPECT_EQ(utc_iso(shifted(at("2026-03-30T07:00:00.000Z"), before, after)), "2026-03-30T08:30:00.000Z");
}

}  // namespace
}  // namespace keldra::calendar
