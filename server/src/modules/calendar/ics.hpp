#pragma once
// An event as an iCalendar file (.ics), for other calendar programs and CalDAV servers: timed
// events carry their time zone (with its VTIMEZONE) so that a series repeats there on the same
// wall clock. The same files come back from those servers and are read here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldra::calendar {

struct IcsAttendee {
  std::string name, email, role, status;
};

struct IcsEvent {
  std::string uid;
  std::int64_t start = 0, end = 0;  // unix milliseconds; all-day: midnight UTC of the days
  bool all_day = false;
  std::string time_zone;
  std::string title, description, location, url, categories, status;
  bool busy = true;
  std::string rrule;
  std::vector<std::int64_t> excluded;
  std::optional<std::int64_t> recurrence_id;  // an occurrence changed on its own
  std::string organizer_name, organizer_email;
  std::vector<IcsAttendee> attendees;
  std::int64_t sequence = 0;
  std::optional<std::int64_t> reminder_minutes;  // a display alarm this many minutes before the start
};

// What may go into the values iCalendar writes as they stand (addresses, links, parameters): a
// line break there would start a property of its own (another ATTENDEE, an ATTACH, a VALARM).
bool has_control(std::string_view text);
// An e-mail address as a "mailto:" carries it: local@domain, without blanks or control characters.
bool valid_email(std::string_view address);
// An http or https link without blanks or control characters.
bool valid_web_url(std::string_view url);

// One VCALENDAR holding `events` (a series and its changed occurrences share their UID). Text is
// escaped and lines folded as iCalendar wants; an address or link that is not valid is left out,
// and an attendee without an e-mail travels with its name and an address of its own (urn:uuid).
std::string to_ics(const std::vector<IcsEvent>& events, std::int64_t stamp);

// The events of an iCalendar text, in its order (a series first when it comes first). Times with
// a zone this server does not know, and floating times, are read in `fallback_zone`; an all-day
// event keeps its dates. Events without UID or start are skipped, and so are tasks and other
// components; at most kMaxIcsEvents are read. Nothing for text that is not iCalendar. Attendees
// and organisers keep an e-mail only when their address is a valid "mailto:".
std::vector<IcsEvent> parse_ics(const std::string& text, const std::string& fallback_zone);
inline constexpr std::size_t kMaxIcsEvents = 1000;

}  // namespace keldra::calendar
