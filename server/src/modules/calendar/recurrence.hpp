#pragma once
// Occurrences of a calendar event in a range of time. Timed events repeat on the wall clock of
// their own time zone (09:00 Europe/Rome stays 09:00 across the change to summer time); all-day
// events repeat on dates, which no time zone shifts. Rules are iCalendar RRULE texts, read and
// expanded by libical; nothing here touches a database, so the rules are testable on their own.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace keldra::calendar {

// Instants are unix milliseconds (UTC). An all-day event's start is midnight UTC of its first
// day and its end midnight UTC of the day after its last, so dates are whole days in UTC.
struct Series {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool all_day = false;
  std::string time_zone = "Europe/Rome";  // IANA name; ignored for all-day events
  std::string rrule;                      // without "RRULE:"; empty: one occurrence
  std::set<std::int64_t> excluded;        // starts of occurrences left out (exclusions, moved ones)
};

struct Occurrence {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// What went wrong, for people (Italian).
struct RuleError {
  std::string message;
};

// The rule as it will be stored (upper case, no "RRULE:" prefix, no blanks), or the reason it is
// refused: unreadable, a frequency finer than hourly, COUNT and UNTIL together.
std::variant<std::string, RuleError> normalised_rule(std::string_view text);

// The instant of a wall-clock time ("2026-03-29", 9, 0) in zone `zone` (which must be known).
std::int64_t wall_clock_instant(const std::string& date, int hour, int minute, const std::string& zone);

// Whether `name` is a time zone this server knows.
bool known_time_zone(const std::string& name);

// Occurrences that overlap [from, to) in start order; at most `limit` of them, and `overflow` set
// when more would follow. Throws std::invalid_argument for a rule that normalised_rule refuses.
struct Expansion {
  std::vector<Occurrence> occurrences;
  bool overflow = false;
};
Expansion expand(const Series& series, std::int64_t from, std::int64_t to, std::size_t limit);

// Why the series' rule may not be kept: one whose occurrences cannot be computed up to the last
// date an event may have within the step budget (a COUNT in the tens of thousands, a fine
// frequency without end). Nothing when it may.
std::optional<RuleError> too_costly(const Series& series);

// The rule with its UNTIL as the series' kind wants it: a date for an all-day series; for a timed
// one the end of that day on the series' wall clock, in UTC ("fino al 15" keeps the 15th).
std::string rule_for_series(const std::string& rule, bool all_day, const std::string& zone);

// Whether `start` is the start of one of the series' occurrences (exclusions ignored).
bool is_occurrence(const Series& series, std::int64_t start);

// The rule of a series cut short so that its last occurrence starts before `before`: COUNT and
// UNTIL give way to an UNTIL just before it.
std::string rule_ending_before(const Series& series, std::int64_t before);

// `instant` moved by the change of wall-clock time between `old_start` and `new_start`, read in
// their zones: the exclusions of a series follow its start when it moves.
std::int64_t shifted(std::int64_t instant, const Series& old_series, const Series& new_series);

}  // namespace keldra::calendar
