// What the synchronisation reads from other servers: iCalendar files as other programs write them,
// WebDAV multistatus replies, and the addresses it is willing to call.
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/http_client.hpp"
#include "core/peer_address.hpp"
#include "modules/calendar/caldav.hpp"
#include "modules/calendar/calendar.hpp"
#include "modules/calendar/ics.hpp"

namespace keldra::calendar {
namespace {

// Dereferences the parse result unchecked, so each literal must be a valid UTC ISO instant.
std::int64_t at(const char* iso) { return *parse_utc_iso(iso); }

// Wraps VEVENT properties in a minimal calendar with CRLF line ends. extra is placed before the
// event, where one test puts a VTIMEZONE that the event refers to.
std::string wrapped(const std::string& vevent, const std::string& extra = {}) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//y\r\n" + extra + "BEGIN:VEVENT\r\n" + vevent +
         "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Three events are written by to_ics and read back by parse_ics with UTC as the fallback zone. The
// fallback must not matter here: the series names its own zone, and the all-day event carries
// dates.
TEST(CalendarIcsParse, WhatIsWrittenReadsBackTheSame) {
  // The series sets the fields expected to come back unchanged, including free time (busy false),
  // an organizer, a CHAIR attendee and a 15-minute reminder.
  IcsEvent series{.uid = "abc@keldra",
                  .start = at("2026-03-02T08:00:00Z"),
                  .end = at("2026-03-02T09:00:00Z"),
                  .time_zone = "Europe/Rome",
                  .title = "Riunione; ordini, fermi",
                  .location = "Sala 2",
                  .categories = "Lavoro",
                  .status = "TENTATIVE",
                  .busy = false,
                  .rrule = "FREQ=WEEKLY;COUNT=6;BYDAY=MO",
                  .excluded = {at("2026-04-06T07:00:00Z")},
                  .organizer_name = "Ufficio",
                  .organizer_email = "ufficio@example.org",
                  .attendees = {{"Anna Neri", "anna@example.org", "CHAIR", "ACCEPTED"}},
                  .reminder_minutes = 15};
  // The changed occurrence copies the series without its rule, exclusions and reminder, and moves
  // the 08:00 UTC occurrence one week on to 09:00. recurrence_id keeps the original instant, so a
  // reader can match it to the series.
  IcsEvent moved = series;
  moved.rrule.clear();
  moved.excluded.clear();
  moved.reminder_minutes.reset();
  moved.start = at("2026-03-09T09:00:00Z");
  moved.end = at("2026-03-09T10:00:00Z");
  moved.recurrence_id = at("2026-03-09T08:00:00Z");
  // The all-day event covers three dates; its end is midnight of the day after the last one.
  IcsEvent day{.uid = "d@keldra",
               .start = at("2026-03-03T00:00:00Z"),
               .end = at("2026-03-06T00:00:00Z"),
               .all_day = true,
               .title = "Fiera",
               .status = "CONFIRMED"};
  // Events come back in the order written, so indexes 0, 1 and 2 are the series, the moved
  // occurrence and the day.
  auto back = parse_ics(to_ics({series, moved, day}, at("2026-03-01T00:00:00Z")), "UTC");
  ASSERT_EQ(back.size(), 3u);
  const IcsEvent& s = back[0];
  EXPECT_EQ(s.uid, series.uid);
  EXPECT_EQ(s.start, series.start);
  EXPECT_EQ(s.end, series.end);
  EXPECT_EQ(s.time_zone, "Europe/Rome");
  EXPECT_EQ(s.title, series.title);
  EXPECT_EQ(s.location, "Sala 2");
  EXPECT_EQ(s.categories, "Lavoro");
  EXPECT_EQ(s.status, "TENTATIVE");
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(s.rrule, series.rrule);
  // The exclusions, written in the event's zone, must convert back to the same UTC instants.
  EXPECT_EQ(s.excluded, series.excluded);
  EXPECT_EQ(s.organizer_email, "ufficio@example.org");
  EXPECT_EQ(s.organizer_name, "Ufficio");
  ASSERT_EQ(s.attendees.size(), 1u);
  EXPECT_EQ(s.attendees[0].email, "anna@example.org");
  EXPECT_EQ(s.attendees[0].name, "Anna Neri");
  EXPECT_EQ(s.attendees[0].role, "CHAIR");
  EXPECT_EQ(s.attendees[0].status, "ACCEPTED");
  EXPECT_EQ(s.reminder_minutes, 15);
  EXPECT_EQ(back[1].recurrence_id, moved.recurrence_id);
  EXPECT_EQ(back[1].start, moved.start);
  EXPECT_TRUE(back[2].all_day);
  EXPECT_EQ(back[2].start, day.start);
  EXPECT_EQ(back[2].end, day.end);
}

// Each case is one VEVENT read with Europe/Rome as the calendar's zone. The expected start, end,
// zone and all-day flag show how the parser fills in what the file leaves open.
TEST(CalendarIcsParse, TimesAsOtherProgramsWriteThem) {
  struct Case {
    const char* name;
    std::string vevent;
    const char* start;
    const char* end;
    const char* zone;
    bool all_day;
  };
  // A floating 09:00 read in the calendar's zone, two hours ahead of UTC in July, gives 07:00Z,
  // and PT90M ends it at 08:30Z. A zone written as a path keeps its last two segments. Missing end
  // information gives an end equal to the start, except that a lone date lasts one day; an end
  // before the start is pulled up to the start.
  const std::vector<Case> cases = {
      {"UTC", "UID:a\r\nDTSTART:20260715T070000Z\r\nDTEND:20260715T080000Z\r\n", "2026-07-15T07:00:00Z",
       "2026-07-15T08:00:00Z", "UTC", false},
      {"floating, read in the calendar's zone", "UID:b\r\nDTSTART:20260715T090000\r\nDURATION:PT90M\r\n",
       "2026-07-15T07:00:00Z", "2026-07-15T08:30:00Z", "Europe/Rome", false},
      {"zone written as a path",
       "UID:c\r\nDTSTART;TZID=/freeassociation.sourceforge.net/Europe/London:20260115T090000\r\n",
       "2026-01-15T09:00:00Z", "2026-01-15T09:00:00Z", "Europe/London", false},
      {"a date without an end lasts the day", "UID:d\r\nDTSTART;VALUE=DATE:20260301\r\n", "2026-03-01T00:00:00Z",
       "2026-03-02T00:00:00Z", "Europe/Rome", true},
      {"an end before the start", "UID:e\r\nDTSTART:20260715T070000Z\r\nDTEND:20260714T070000Z\r\n",
       "2026-07-15T07:00:00Z", "2026-07-15T07:00:00Z", "UTC", false},
  };
  for (const auto& c : cases) {
    auto events = parse_ics(wrapped(c.vevent), "Europe/Rome");
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].start, at(c.start)) << c.name;
    EXPECT_EQ(events[0].end, at(c.end)) << c.name;
    EXPECT_EQ(events[0].time_zone, c.zone) << c.name;
    EXPECT_EQ(events[0].all_day, c.all_day) << c.name;
  }
  // A zone only the file describes: its own rules place the instant.
  std::string custom =
      "BEGIN:VTIMEZONE\r\nTZID:Ufficio\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0300\r\n"
      "TZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  // Ufficio is defined only by the file's VTIMEZONE, whose fixed +0300 offset places 09:00 local
  // at 06:00 UTC.
  auto own = parse_ics(wrapped("UID:f\r\nDTSTART;TZID=Ufficio:20260715T090000\r\n", custom), "UTC");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].start, at("2026-07-15T06:00:00Z"));
  // No UID or no start: skipped; not iCalendar at all: nothing.
  EXPECT_TRUE(parse_ics(wrapped("DTSTART:20260715T070000Z\r\n"), "UTC").empty());
  EXPECT_TRUE(parse_ics(wrapped("UID:g\r\n"), "UTC").empty());
  EXPECT_TRUE(parse_ics("<html>not a calendar</html>", "UTC").empty());
  EXPECT_TRUE(parse_ics("", "UTC").empty());
}

// A sync-style reply holding one changed href with its etag in a 200 propstat, one href with a
// response-level 404, and the new sync token.
TEST(CalDavReplies, MultistatusAsTheSynchronisationReadsIt) {
  auto changes = caldav::parse_multistatus(
      "<?xml version='1.0'?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/anna/cal/a.ics</D:href>"
      "<D:propstat><D:prop><D:getetag>\"e1\"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
      "</D:response><D:response><D:href>/anna/cal/b.ics</D:href><D:status>HTTP/1.1 404 Not Found</D:status>"
      "</D:response><D:sync-token>http://radicale.org/ns/sync/42</D:sync-token></D:multistatus>");
  ASSERT_TRUE(changes.valid);
  EXPECT_EQ(changes.sync_token, "http://radicale.org/ns/sync/42");
  ASSERT_EQ(changes.entries.size(), 2u);
  // The etag keeps its quotes exactly as the server sent them.
  EXPECT_EQ(changes.entries[0].etag, "\"e1\"");
  EXPECT_TRUE(changes.entries[0].props_ok);
  // With no propstat, the status comes from the response element itself, and props_ok stays false.
  EXPECT_EQ(changes.entries[1].status, 404);
  EXPECT_FALSE(changes.entries[1].props_ok);

  // This reply uses the DAV default namespace and a CalDAV prefix. It describes a collection that
  // lists only VTODO: a calendar whose components are known but which holds no events. The 404
  // propstat for the colour does not undo the 200 one.
  auto calendars = caldav::parse_multistatus(
      "<multistatus xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><response><href>/anna/tasks/</href>"
      "<propstat><prop><resourcetype><collection/><C:calendar/></resourcetype><displayname>Da fare</displayname>"
      "<C:supported-calendar-component-set><C:comp name=\"VTODO\"/></C:supported-calendar-component-set></prop>"
      "<status>HTTP/1.1 200 OK</status></propstat><propstat><prop><calendar-color/></prop>"
      "<status>HTTP/1.1 404 Not Found</status></propstat></response></multistatus>");
  ASSERT_EQ(calendars.entries.size(), 1u);
  EXPECT_TRUE(calendars.entries[0].calendar);
  EXPECT_TRUE(calendars.entries[0].components_known);
  EXPECT_FALSE(calendars.entries[0].has_events);
  EXPECT_EQ(calendars.entries[0].name, "Da fare");

  // Empty text, HTML, an unclosed tag and a pair of raw non-ASCII bytes all leave valid false.
  for (const char* junk : {"", "<html/>", "<multistatus", "\xff\xfe"})
    EXPECT_FALSE(caldav::parse_multistatus(junk).valid);
  // A status of any length is read as its first three digits.
  auto odd = caldav::parse_multistatus(
      "<multistatus xmlns=\"DAV:\"><response><href>/x</href><status>HTTP/1.1 40499999999999999999999</status>"
      "</response></multistatus>");
  ASSERT_EQ(odd.entries.size(), 1u);
  EXPECT_EQ(odd.entries[0].status, 404);
}

// origin_of returns the scheme and host in lower case, plus any port. It returns nothing for
// schemes other than http and https, for user information in the address, or for an empty host.
TEST(OutboundAddresses, OnlyHttpWithoutCredentialsInTheAddress) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  for (const auto& c : std::vector<Case>{{"https://Cloud.Example.org/remote.php/dav", "https://cloud.example.org"},
                                         {"http://127.0.0.1:5232/anna/", "http://127.0.0.1:5232"},
                                         {"HTTP://host", "http://host"},
                                         {"ftp://host/x", std::nullopt},
                                         {"file:///etc/passwd", std::nullopt},
                                         {"https://user:pw@host/", std::nullopt},
                                         {"https:///path", std::nullopt},
                                         {"javascript:alert(1)", std::nullopt}})
    EXPECT_EQ(http_client::origin_of(c.url), c.origin) << c.url;
  // resolve follows URL reference rules: an absolute path replaces the base path, a bare name
  // joins the base's folder, and a full URL stands alone.
  EXPECT_EQ(http_client::resolve("http://h:1/a/b/", "/x/y.ics"), "http://h:1/x/y.ics");
  EXPECT_EQ(http_client::resolve("http://h:1/a/b/", "y.ics"), "http://h:1/a/b/y.ics");
  EXPECT_EQ(http_client::resolve("http://h:1/a/b/", "https://other/z"), "https://other/z");
  // href_key ignores the host's case and a percent-encoded @, so both spellings of an href give
  // the same key.
  EXPECT_EQ(caldav::href_key("http://H:1/anna/a%40b.ics"), caldav::href_key("http://h:1/anna/a@b.ics"));
}

// Peers on this machine or its network are refused unless allowed; a name is judged by every
// address it resolves to, before anything is sent.
TEST(OutboundAddresses, PrivateAddressesAreRecognisedAndRefused) {
  // Loopback, unspecified, RFC 1918, link-local, shared-carrier, multicast, broadcast, IPv6
  // loopback, unique-local, link-local and multicast, IPv4-mapped and NAT64-prefixed private
  // addresses all count as private. So does text that is not an address, which is therefore
  // refused rather than let through.
  for (const char* ip : {"127.0.0.1",
                         "127.1.2.3",
                         "0.0.0.0",
                         "10.1.2.3",
                         "172.16.0.1",
                         "172.31.255.255",
                         "192.168.1.1",
                         "169.254.169.254",
                         "100.64.0.1",
                         "224.0.0.1",
                         "255.255.255.255",
                         "::1",
                         "::",
                         "fe80::1",
                         "fc00::1",
                         "fd12:3456::1",
                         "ff02::1",
                         "::ffff:127.0.0.1",
                         "::ffff:10.0.0.1",
                         "64:ff9b::a00:1",
                         "not-an-address"})
    EXPECT_TRUE(peer_address::is_private_address(ip)) << ip;
  // Addresses just outside each range stay public: 172.32 is past 172.16/12, 192.169 past
  // 192.168/16 and 100.128 past 100.64/10. The documentation prefix 2001:db8:: and a mapped public
  // address are not refused either.
  for (const char* ip : {"8.8.8.8", "172.32.0.1", "192.169.0.1", "100.128.0.1", "2001:db8::1", "::ffff:8.8.8.8"})
    EXPECT_FALSE(peer_address::is_private_address(ip)) << ip;
  // Each private URL is refused with a message naming the environment setting that would allow it.
  // With private hosts allowed, the same URL resolves to at least one address; localhost is judged
  // by what it resolves to.
  for (const char* url : {"http://127.0.0.1:5232/", "http://localhost/", "http://[::1]:80/", "https://10.0.0.1/x"}) {
    auto refused = peer_address::check(url, false);
    EXPECT_FALSE(refused.resolved) << url;
    EXPECT_NE(refused.refusal.find("KELDRA_PEER_PRIVATE_HOSTS"), std::string::npos) << refused.refusal;
    auto allowed = peer_address::check(url, true);
    ASSERT_TRUE(allowed.resolved) << url << " " << allowed.refusal;
    EXPECT_FALSE(allowed.resolved->addresses.empty());
  }
  // The IPv6 host comes back without brackets and keeps its explicit port. https defaults to port
  // 443, and a non-http scheme is refused even when private hosts are allowed.
  auto port = peer_address::check("http://[::1]:5232/x", true);
  ASSERT_TRUE(port.resolved);
  EXPECT_EQ(port.resolved->host, "::1");
  EXPECT_EQ(port.resolved->port, 5232);
  EXPECT_EQ(peer_address::check("https://localhost/", true).resolved->port, 443);
  EXPECT_FALSE(peer_address::check("ftp://localhost/", true).resolved);
  // The client refuses before connecting, and says why.
  http_client::Call call{.url = "http://127.0.0.1:9/", .checked_peer = true};
  auto reply = http_client::perform(call);
  EXPECT_EQ(reply.status, 0);
  EXPECT_NE(reply.failure.find("KELDRA_PEER_PRIVATE_HOSTS"), std::string::npos) << reply.failure;
}

// The archive's Nextcloud account is lent to the calendar for its own user's calendars alone.
TEST(OutboundAddresses, TheArchiveAccountServesItsUsersCalendarsAlone) {
  // The archive's base URL and user anna. archive_lends_to accepts only the DAV root under that
  // base, and anna's principal and calendar paths below it; the host is compared without regard to
  // case.
  caldav::Account archive{"https://cloud.example.org/nc", {"anna", "secret"}, false, {}};
  for (const char* ok : {"https://cloud.example.org/nc/remote.php/dav/", "https://CLOUD.example.org/nc/remote.php/dav",
                         "https://cloud.example.org/nc/remote.php/dav/principals/users/anna/",
                         "https://cloud.example.org/nc/remote.php/dav/calendars/anna/",
                         "https://cloud.example.org/nc/remote.php/dav/calendars/anna/lavoro/x.ics"})
    EXPECT_TRUE(archive_lends_to(archive, ok)) << ok;
  // Refused: other DAV and WebDAV trees, another user, a user whose name merely starts with
  // "anna", dot-dot segments (raw or percent-encoded) that would climb out of the calendars, other
  // endpoints, and another host.
  for (const char* no :
       {"https://cloud.example.org/nc/remote.php/dav/files/anna/", "https://cloud.example.org/nc/remote.php/webdav/",
        "https://cloud.example.org/nc/remote.php/dav/calendars/bruno/",
        "https://cloud.example.org/nc/remote.php/dav/calendars/annabella/",
        "https://cloud.example.org/nc/remote.php/dav/calendars/anna/../../files/anna/",
        "https://cloud.example.org/nc/remote.php/dav/calendars/anna/%2e%2e/%2E%2E/files/anna/",
        "https://cloud.example.org/nc/ocs/v2.php/cloud/users",
        "https://other.example.org/nc/remote.php/dav/calendars/anna/"})
    EXPECT_FALSE(archive_lends_to(archive, no)) << no;
}

}  // namespace
}  // namespace keldra::calendar
