// Events written as iCalendar files: a series keeps its zone and wall clock, its exclusions and its
// changed occurrences; all-day events are dates; texts are escaped.
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "modules/calendar/ics.hpp"

namespace keldra::calendar {
namespace {

std::int64_t at(const char* iso) { return *parse_utc_iso(iso); }

// Long lines are folded at 75 octets; a reader joins them back first.
std::string unfolded(std::string text) {
  for (std::size_t at = text.find("\r\n "); at != std::string::npos; at = text.find("\r\n ", at)) text.erase(at, 3);
  return text;
}

TEST(CalendarIcs, ASeriesKeepsItsZoneExclusionsAndChangedOccurrences) {
  IcsEvent series{
      .uid = "abc@keldra",
      .start = at("2026-03-02T08:00:00Z"),
      .end = at("2026-03-02T09:00:00Z"),
      .time_zone = "Europe/Rome",
      .title = "Riunione; ordini, fermi",
      .status = "CONFIRMED",
      .rrule = "FREQ=WEEKLY;COUNT=6",
      .excluded = {at("2026-04-06T07:00:00Z")},
      .attendees = {{"Anna Neri", "anna@example.org", "REQ-PARTICIPANT", "ACCEPTED"}, {"Senza", "", "", ""}}};
  IcsEvent moved = series;
  moved.rrule.clear();
  moved.excluded.clear();
  moved.start = at("2026-03-09T09:00:00Z");
  moved.end = at("2026-03-09T10:00:00Z");
  moved.recurrence_id = at("2026-03-09T08:00:00Z");
  std::string ics = unfolded(to_ics({series, moved}, at("2026-03-01T00:00:00Z")));
  for (const char* expected : {"BEGIN:VTIMEZONE", "TZID:Europe/Rome\r\n", "DTSTART;TZID=Europe/Rome:20260302T090000",
                               "RRULE:FREQ=WEEKLY;COUNT=6", "EXDATE;TZID=Europe/Rome:20260406T090000",
                               "RECURRENCE-ID;TZID=Europe/Rome:20260309T090000", "SUMMARY:Riunione\\; ordini\\, fermi",
                               "mailto:anna@example.org", "PARTSTAT=ACCEPTED"})
    EXPECT_NE(ics.find(expected), std::string::npos) << expected << "\n" << ics;
  EXPECT_EQ(ics.find("Senza"), std::string::npos) << "an attendee without an address is left out";
}

TEST(CalendarIcs, AllDayEventsAreDates) {
  IcsEvent day{.uid = "d@keldra",
               .start = at("2026-03-03T00:00:00Z"),
               .end = at("2026-03-06T00:00:00Z"),
               .all_day = true,
               .title = "Fiera",
               .status = "TENTATIVE"};
  std::string ics = to_ics({day}, at("2026-03-01T00:00:00Z"));
  EXPECT_NE(ics.find("DTSTART;VALUE=DATE:20260303"), std::string::npos) << ics;
  EXPECT_NE(ics.find("DTEND;VALUE=DATE:20260306"), std::string::npos) << ics;
  EXPECT_EQ(ics.find("VTIMEZONE"), std::string::npos);
}

}  // namespace
}  // namespace keldra::calendar
