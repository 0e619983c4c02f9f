#include "modules/calendar/recurrence.hpp"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>

namespace keldra::calendar {
namespace {

// Steps of one series walked per request. Rules that can be are walked from just before the range
// asked for; the others (COUNT counts from the first occurrence, libical's hourly steps of more
// than an hour keep their own phase) from their start, which a rule must reach within this budget
// to be saved.
constexpr int kMaxSteps = 20'000;
constexpr std::int64_t kDayMs = 86'400'000;

// libical reports errors through a global flag and, unless told otherwise, may abort on them.
void quiet_errors() {
  static std::once_flag once;
  std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
}

icaltimezone* zone_named(const std::string& name) {
  quiet_errors();
  if (name == "UTC") return icaltimezone_get_utc_timezone();
  return icaltimezone_get_builtin_timezone(name.c_str());
}

struct Parsed {
  icalrecurrencetype rule;
  bool ok = false;
};

Parsed parse(const std::string& text) {
  quiet_errors();
  Parsed p;
  icalerror_clear_errno();
  p.rule = icalrecurrencetype_from_string(text.c_str());
  p.ok = p.rule.freq != ICAL_NO_RECURRENCE && icalerrno == ICAL_NO_ERROR;
  return p;
}

// The series' first start as libical reads it: a date for all-day events, else the wall clock
// of its zone.
icaltimetype first_start(const Series& s, icaltimezone* zone) {
  time_t secs = static_cast<time_t>(s.start / 1000);
  if (s.all_day) return icaltime_from_timet_with_zone(secs, 1, icaltimezone_get_utc_timezone());
  return icaltime_from_timet_with_zone(secs, 0, zone);
}

std::int64_t instant_of(const icaltimetype& t, bool all_day, icaltimezone* zone) {
  if (all_day) return static_cast<std::int64_t>(icaltime_as_timet(t)) * 1000;
  return static_cast<std::int64_t>(icaltime_as_timet_with_zone(t, zone)) * 1000;
}

icaltimezone* zone_of(const Series& s) {
  if (s.all_day) return icaltimezone_get_utc_timezone();
  icaltimezone* z = zone_named(s.time_zone);
  if (!z) throw std::invalid_argument("unknown time zone " + s.time_zone);
  return z;
}

// A rule's UNTIL as its series reads it: for a timed series a date means the end of that day on
// the series' wall clock, for an all-day one a time means its date.
void settle_until(icalrecurrencetype& rule, bool all_day, icaltimezone* zone) {
  if (icaltime_is_null_time(rule.until)) return;
  icaltimezone* utc = icaltimezone_get_utc_timezone();
  if (!all_day && rule.until.is_date) {
    icaltimetype t = rule.until;
    t.is_date = 0;
    t.hour = 23;
    t.minute = 59;
    t.second = 59;
    t.zone = nullptr;
    rule.until = icaltime_from_timet_with_zone(icaltime_as_timet_with_zone(t, zone), 0, utc);
  } else if (all_day && !rule.until.is_date) {
    icaltimetype t =
        icaltime_is_utc(rule.until) || !rule.until.zone ? rule.until : icaltime_convert_to_zone(rule.until, utc);
    rule.until = icaltime_from_timet_with_zone(icaltime_as_timet_with_zone(t, utc), 1, utc);
  }
}

std::int64_t period_ms(const icalrecurrencetype& r) {
  std::int64_t unit = r.freq == ICAL_HOURLY_RECURRENCE    ? 3'600'000
                      : r.freq == ICAL_DAILY_RECURRENCE   ? kDayMs
                      : r.freq == ICAL_WEEKLY_RECURRENCE  ? 7 * kDayMs
                      : r.freq == ICAL_MONTHLY_RECURRENCE ? 31 * kDayMs
                                                          : 366 * kDayMs;
  return unit * std::max<std::int64_t>(1, r.interval);
}

// Whether libical may start the rule later than its first occurrence and still give the same ones.
bool can_jump(const icalrecurrencetype& r) {
  return r.count <= 0 && !(r.freq == ICAL_HOURLY_RECURRENCE && r.interval > 1);
}

// Walks the occurrence starts in order until `visit` returns false; those starting before `from`
// may be left out (the walk then starts a little before it, by whole periods of the rule).
template <class Visit>
void walk(const Series& s, std::int64_t from, Visit&& visit) {
  icaltimezone* zone = zone_of(s);
  if (s.rrule.empty()) {
    visit(s.start);
    return;
  }
  Parsed p = parse(s.rrule);
  if (!p.ok) throw std::invalid_argument("unreadable rule");
  settle_until(p.rule, s.all_day, zone);
  if (!s.all_day && !icaltime_is_null_time(p.rule.until) && (icaltime_is_utc(p.rule.until) || p.rule.until.zone)) {
    // libical holds the UNTIL against the occurrences' wall clock as it stands: it gets the same
    // instant on the series' wall clock.
    time_t until = icaltime_as_timet_with_zone(p.rule.until,
                                               p.rule.until.zone ? p.rule.until.zone : icaltimezone_get_utc_timezone());
    p.rule.until = icaltime_from_timet_with_zone(until, 0, zone);
    p.rule.until.zone = nullptr;
  }
  icalrecur_iterator* it = icalrecur_iterator_new(p.rule, first_start(s, zone));
  if (!it) throw std::invalid_argument("unreadable rule");
  struct Free {
    icalrecur_iterator* it;
    ~Free() { icalrecur_iterator_free(it); }
  } guard{it};
  // Two periods and a day before: libical may miss the first occurrence right after the point.
  std::int64_t jump = from - 2 * period_ms(p.rule) - kDayMs;
  if (can_jump(p.rule) && jump > s.start) {
    time_t secs = static_cast<time_t>(jump / 1000);
    icaltimetype at = s.all_day ? icaltime_from_timet_with_zone(secs, 1, icaltimezone_get_utc_timezone())
                                : icaltime_from_timet_with_zone(secs, 0, zone);
    if (!icalrecur_iterator_set_start(it, at)) throw std::invalid_argument("unreadable rule");
  }
  for (int steps = 0;; ++steps) {
    if (steps >= kMaxSteps) throw std::range_error("too many steps");
    icaltimetype t = icalrecur_iterator_next(it);
    if (icaltime_is_null_time(t)) return;
    if (!visit(instant_of(t, s.all_day, zone))) return;
  }
}

std::string upper(std::string_view text) {
  std::string out;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string utc_stamp(std::int64_t millis, bool date_only) {
  icaltimetype t = icaltime_from_timet_with_zone(static_cast<time_t>(millis / 1000), date_only ? 1 : 0,
                                                 icaltimezone_get_utc_timezone());
  char buf[32];
  if (date_only)
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
  else
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

}  // namespace

std::variant<std::string, RuleError> normalised_rule(std::string_view text) {
  std::string rule = upper(text);
  if (rule.rfind("RRULE:", 0) == 0) rule.erase(0, 6);
  if (rule.empty()) return rule;
  if (rule.size() > 500) return RuleError{"La regola di ripetizione è troppo lunga."};
  Parsed p = parse(rule);
  if (!p.ok) return RuleError{"Regola di ripetizione non valida: \"" + rule + "\"."};
  if (p.rule.freq == ICAL_SECONDLY_RECURRENCE || p.rule.freq == ICAL_MINUTELY_RECURRENCE)
    return RuleError{"Un evento si ripete al più ogni ora: frequenza non ammessa."};
  if (p.rule.count > 0 && !icaltime_is_null_time(p.rule.until))
    return RuleError{"La regola indica sia COUNT sia UNTIL: se ne usa uno solo."};
  if (p.rule.interval < 1) return RuleError{"L'intervallo della ripetizione deve essere almeno 1."};
  // libical refuses some readable rules only when it starts walking them (a 30 February).
  icalrecur_iterator* it = icalrecur_iterator_new(p.rule, icaltime_from_string("20260101T090000"));
  if (!it) return RuleError{"La regola di ripetizione non produce date valide: \"" + rule + "\"."};
  icalrecur_iterator_free(it);
  return rule;
}

std::int64_t wall_clock_instant(const std::string& date, int hour, int minute, const std::string& zone) {
  icaltimetype t =
      icaltime_from_string((date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2) + "T000000").c_str());
  t.hour = hour;
  t.minute = minute;
  return static_cast<std::int64_t>(icaltime_as_timet_with_zone(t, zone_named(zone))) * 1000;
}

bool known_time_zone(const std::string& name) { return !name.empty() && zone_named(name) != nullptr; }

Expansion expand(const Series& s, std::int64_t from, std::int64_t to, std::size_t limit) {
  Expansion out;
  std::int64_t length = std::max<std::int64_t>(0, s.end - s.start);
  walk(s, from - length, [&](std::int64_t start) {
    if (start >= to) return false;
    std::int64_t end = start + length;
    // An occurrence overlaps the range when it ends after its start (or, lasting no time, starts in it).
    bool overlaps = end > from || (length == 0 && start >= from);
    if (!overlaps || s.excluded.contains(start)) return true;
    if (out.occurrences.size() == limit) {
      out.overflow = true;
      return false;
    }
    out.occurrences.push_back({start, end});
    return true;
  });
  return out;
}

bool is_occurrence(const Series& s, std::int64_t start) {
  bool found = false;
  walk(s, start, [&](std::int64_t t) {
    found = t == start;
    return t < start;
  });
  return found;
}

std::optional<RuleError> too_costly(const Series& s) {
  if (s.rrule.empty()) return std::nullopt;
  // The latest dates an event may have: a rule that reaches them within the budget reaches any.
  constexpr std::int64_t last = 7'258'032'000'000;  // 2199-12-31T00:00:00Z
  try {
    expand(s, last - kDayMs, last, 1);
  } catch (const std::range_error&) {
    return RuleError{
        "La regola di ripetizione produce troppe occorrenze da calcolare: indicare una fine (fino "
        "al giorno…), meno ripetizioni o una frequenza meno fitta."};
  } catch (const std::invalid_argument&) {
    return RuleError{"La regola di ripetizione non produce date valide."};
  }
  return std::nullopt;
}

std::string rule_for_series(const std::string& rule, bool all_day, const std::string& zone) {
  std::size_t at = rule.find("UNTIL=");
  if (at == std::string::npos || (at > 0 && rule[at - 1] != ';')) return rule;
  Parsed p = parse(rule);
  icaltimezone* z = all_day ? icaltimezone_get_utc_timezone() : zone_named(zone);
  if (!p.ok || !z || icaltime_is_null_time(p.rule.until)) return rule;
  bool was_date = p.rule.until.is_date;
  if (was_date == all_day) return rule;
  settle_until(p.rule, all_day, z);
  std::string until = utc_stamp(
      static_cast<std::int64_t>(icaltime_as_timet_with_zone(p.rule.until, icaltimezone_get_utc_timezone())) * 1000,
      all_day);
  std::size_t end = rule.find(';', at);
  return rule.substr(0, at) + "UNTIL=" + until + (end == std::string::npos ? "" : rule.substr(end));
}

std::string rule_ending_before(const Series& s, std::int64_t before) {
  std::string kept;
  std::string rule = upper(s.rrule);
  std::size_t at = 0;
  while (at <= rule.size()) {
    std::size_t semi = rule.find(';', at);
    std::string part = rule.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
    if (!part.empty() && part.rfind("COUNT=", 0) != 0 && part.rfind("UNTIL=", 0) != 0)
      kept += (kept.empty() ? "" : ";") + part;
    if (semi == std::string::npos) break;
    at = semi + 1;
  }
  // All-day series end on the day before; timed ones a second before (UNTIL is inclusive).
  std::string until = s.all_day ? utc_stamp(before - 86'400'000, true) : utc_stamp(before - 1000, false);
  return kept + ";UNTIL=" + until;
}

std::int64_t shifted(std::int64_t instant, const Series& old_series, const Series& new_series) {
  if (old_series.all_day || new_series.all_day) {
    // Dates move by whole days.
    std::int64_t day = 86'400'000;
    return instant + (new_series.start / day - old_series.start / day) * day;
  }
  icaltimezone* old_zone = zone_of(old_series);
  icaltimezone* new_zone = zone_of(new_series);
  auto wall = [](std::int64_t millis, icaltimezone* z) {
    icaltimetype t = icaltime_from_timet_with_zone(static_cast<time_t>(millis / 1000), 0, z);
    t.zone = nullptr;  // the wall clock, read as if it were UTC
    return static_cast<std::int64_t>(icaltime_as_timet(t));
  };
  std::int64_t delta = wall(new_series.start, new_zone) - wall(old_series.start, old_zone);
  icaltimetype t = icaltime_from_timet_with_zone(static_cast<time_t>(instant / 1000), 0, old_zone);
  t.zone = nullptr;
  time_t moved_wall = icaltime_as_timet(t) + static_cast<time_t>(delta);
  icaltimetype local = icaltime_from_timet_with_zone(moved_wall, 0, nullptr);
  return static_cast<std::int64_t>(icaltime_as_timet_with_zone(local, new_zone)) * 1000;
}

}  // namespace keldra::calendar
