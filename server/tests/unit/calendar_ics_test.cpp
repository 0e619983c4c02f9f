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
  // One known by name alone travels with its name and an address of its own, and comes back by name.
  EXPECT_NE(ics.find("ATTENDEE;CN=Senza:urn:uuid:"), std::string::npos) << ics;
  auto back = parse_ics(ics, "Europe/Rome");
  ASSERT_EQ(back.size(), 2u);
  ASSERT_EQ(back[0].attendees.size(), 2u);
  EXPECT_EQ(back[0].attendees[1].name, "Senza");
  EXPECT_EQ(back[0].attendees[1].email, "");
}

// Addresses and links are written as they stand: what could break a line never gets there, in
// either direction; names are parameters, quoted and without control characters.
TEST(CalendarIcs, NothingBreaksALineOfAnAddressALinkOrAName) {
  IcsEvent e{.uid = "x@keldra",
             .start = at("2026-03-02T08:00:00Z"),
             .end = at("2026-03-02T09:00:00Z"),
             .time_zone = "UTC",
             .title = "Titolo\r\nATTACH:https://evil.example/t",
             .url = "https://example.org/\r\nBEGIN:VALARM",
             .status = "CONFIRMED",
             .organizer_name = "Capo\r\nX-INJECTED:1",
             .organizer_email = "capo@example.org\nATTENDEE:mailto:evil@example.org",
             .attendees = {{"Rossi\r\nATTENDEE:mailto:evil@example.org", "rossi@example.org", "", ""},
                           {"Bianchi; \"capo\": sì", "bianchi@example.org\r\nATTACH:x", "", ""}}};
  std::string ics = unfolded(to_ics({e}, at("2026-03-01T00:00:00Z")));
  int attendees = 0;
  for (std::size_t at = 0; at < ics.size();) {
    std::size_t end = ics.find("\r\n", at);
    std::string line = ics.substr(at, end - at);
    at = end == std::string::npos ? ics.size() : end + 2;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    for (const char* injected : {"ATTACH", "BEGIN:VALARM", "X-INJECTED", "URL", "ORGANIZER"})
      EXPECT_FALSE(line.starts_with(injected)) << line;
    attendees += line.starts_with("ATTENDEE");
  }
  EXPECT_EQ(attendees, 2) << ics;
  EXPECT_NE(ics.find("SUMMARY:Titolo\\nATTACH:https://evil.example/t"), std::string::npos) << ics;
  EXPECT_NE(ics.find("mailto:rossi@example.org"), std::string::npos) << ics;
  auto back = parse_ics(ics, "UTC");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].title, "Titolo\nATTACH:https://evil.example/t");
  ASSERT_EQ(back[0].attendees.size(), 2u);
  EXPECT_EQ(back[0].attendees[1].name, "Bianchi; \"capo\": sì");
  EXPECT_EQ(back[0].attendees[1].email, "");

  // Read from a peer: an address that is not a valid mailto, and a link that is not http, are dropped.
  auto read = parse_ics(
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:p@x\r\nDTSTART:20260302T080000Z\r\n"
      "URL:javascript:alert(1)\r\nORGANIZER:mailto:a@b@c\r\nATTENDEE;CN=Uno:mailto:uno@example.org\r\n"
      "ATTENDEE;CN=Due:mailto:due@@example.org\r\nATTENDEE:tel:+39000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
      "UTC");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].url, "");
  EXPECT_EQ(read[0].organizer_email, "");
  ASSERT_EQ(read[0].attendees.size(), 2u);  // the one with neither name nor mail address is gone
  EXPECT_EQ(read[0].attendees[0].email, "uno@example.org");
  EXPECT_EQ(read[0].attendees[1].email, "");
}

TEST(CalendarIcs, EmailAddressesAsAMailtoCarriesThem) {
  for (const char* ok : {"anna@example.org", "a.b+c@sub.example.it", "x@localhost", "o'neil@example.org"})
    EXPECT_TRUE(valid_email(ok)) << ok;
  for (const char* bad : {"", "anna", "@example.org", "anna@", "a@b@c", "an na@example.org", "anna@exa mple.org",
                          "anna@example..org", "anna@-example.org", ".anna@example.org", "anna@example.org\r\nX",
                          "anna@example.org;RSVP=TRUE", "anna@example.org:x", "<anna@example.org>"})
    EXPECT_FALSE(valid_email(bad)) << bad;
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

// A peer's date that is no date (month 50, day 56, hour 25) leaves its event out rather than
// reading as one millions of years away, which could not be written back.
TEST(CalendarIcs, ImpossibleDatesLeaveTheirEventOut) {
  for (const char* start : {"DTSTART;VALUE=DATE:10155056", "DTSTART;VALUE=DATE:20260230", "DTSTART:20260101T250000Z",
                            "DTSTART:20261301T080000Z"}) {
    std::string ics = std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:bad@x\r\n") + start +
                      "\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:good@x\r\nDTSTART;VALUE=DATE:20260228\r\n"
                      "END:VEVENT\r\nEND:VCALENDAR\r\n";
    auto events = parse_ics(ics, "Europe/Rome");
    ASSERT_EQ(events.size(), 1u) << start;
    EXPECT_EQ(events[0].uid, "good@x");
    EXPECT_EQ(events[0].start, at("2026-02-28T00:00:00Z"));
  }
}

}  // namespace
}  // namespace keldra::calendar
