#pragma once
// An event as an iCalendar file (.ics), for other calendar programs: timed events carry their
// time zone (with its VTIMEZONE) so that a series repeats there on the same wall clock.
#include <cstdint>
#include <optional>
#include <string>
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
};

// One VCALENDAR holding `events` (a series and its changed occurrences share their UID).
std::string to_ics(const std::vector<IcsEvent>& events, std::int64_t stamp);

}  // namespace keldra::calendar
