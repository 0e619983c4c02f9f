/*
 * Reads the process clock, shifted by an optional fixed offset from the environment, and converts
 * instants between unix milliseconds, the stored UTC text and the business time zone's date and
 * clock time. Every "now" function goes through now_unix_millis, so the offset moves all of them
 * alike. parse_utc_iso reads only the exact stored form. parse_iso_instant reuses it for client
 * texts with any offset: it rewrites the date and time as UTC text and subtracts the offset
 * afterwards. The local formatters share business_local, which adds one or two hours by a fixed
 * rule rather than looking up a time zone database.
 */
#include "core/clock.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace keldra {

namespace {

// KELDRA_CLOCK_OFFSET_MS moves every clock reading of the process by a fixed amount: the tests run
// their date-sensitive cases as if it were late evening on the eve of a change of time. Read once.
std::int64_t clock_offset_millis() {
  // The lambda runs once, on the first call, and its result is kept for the life of the process;
  // changing the variable later has no effect.
  static const std::int64_t offset = [] {
    const char* text = std::getenv("KELDRA_CLOCK_OFFSET_MS");
    std::int64_t v = 0;
    if (text && *text) {
      std::string_view s(text);
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      // A value with trailing text such as "3600s", or one out of int64 range, counts as no offset
      // at all rather than as a partial one.
      if (ec != std::errc() || end != s.data() + s.size()) v = 0;
    }
    return v;
  }();
  return offset;
}

}  // namespace

// Integer division truncates toward zero, so 1999 ms gives second 1.
std::int64_t now_unix_seconds() { return now_unix_millis() / 1000; }

std::int64_t now_unix_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
             .count() +
         clock_offset_millis();
}

std::string utc_iso(std::int64_t unix_millis) {
  std::time_t secs = static_cast<std::time_t>(unix_millis / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  // Year, month and day are zero-padded to fixed widths, so for years 0 to 9999 text order matches
  // time order.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(unix_millis % 1000));
  return buf;
}

std::string now_utc_iso() { return utc_iso(now_unix_millis()); }

std::optional<std::int64_t> parse_utc_iso(std::string_view text) {
  using namespace std::chrono;
  // Fixed positions of "YYYY-MM-DDTHH:MM:SS", then ".mmm" or nothing, then "Z".
  auto number = [&](std::size_t at, std::size_t width) -> std::optional<int> {
    int v = 0;
    // The width is checked before reading, so a text shorter than a field yields nothing instead
    // of reading past its end; from_chars must also consume the whole width, so "1X" fails.
    if (at + width > text.size()) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + width, v);
    if (ec != std::errc() || end != text.data() + at + width) return std::nullopt;
    return v;
  };
  auto year_ = number(0, 4), month_ = number(5, 2), day_ = number(8, 2);
  auto hour_ = number(11, 2), minute_ = number(14, 2), second_ = number(17, 2);
  // The separators are checked only after all six fields have parsed, which guarantees at least 19
  // characters and keeps the indexing in range.
  if (!year_ || !month_ || !day_ || !hour_ || !minute_ || !second_ || text[4] != '-' || text[7] != '-' ||
      text[10] != 'T' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  int millis = 0;
  std::string_view rest = text.substr(19);
  // Exactly three fraction digits are accepted: with ".12Z" or ".1234Z", rest is left as something
  // other than "Z" and the text fails.
  if (rest.size() == 5 && rest[0] == '.') {
    auto m = number(20, 3);
    if (!m) return std::nullopt;
    millis = *m;
    rest.remove_prefix(4);
  }
  if (rest != "Z") return std::nullopt;
  year_month_day date{year(*year_), month(static_cast<unsigned>(*month_)), day(static_cast<unsigned>(*day_))};
  // date.ok() rejects days that do not exist, such as 2026-02-30; a leap second "23:59:60" is
  // refused too.
  if (!date.ok() || *hour_ > 23 || *minute_ > 59 || *second_ > 59) return std::nullopt;
  auto t = sys_days(date) + hours(*hour_) + minutes(*minute_) + seconds(*second_) + milliseconds(millis);
  return t.time_since_epoch().count();
}

std::optional<std::int64_t> parse_iso_instant(std::string_view text) {
  // Split "YYYY-MM-DDTHH:MM:SS[.fff…]" from its zone, then reuse the strict reader on the first
  // part written the stored way.
  if (text.size() < 20) return std::nullopt;
  std::size_t end = 19;
  std::int64_t millis = 0;
  if (text[end] == '.' || text[end] == ',') {
    std::size_t digits = 0;
    for (++end; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end, ++digits)
      if (digits < 3) millis = millis * 10 + (text[end] - '0');
    if (digits == 0) return std::nullopt;
    for (; digits < 3; ++digits) millis *= 10;
  }
  std::string_view zone = text.substr(end);
  std::int64_t offset_minutes = 0;
  if (zone != "Z" && zone != "z") {
    // ±HH, ±HHMM or ±HH:MM
    if (zone.size() < 3 || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
    std::string_view hhmm = zone.substr(1);
    std::string digits;
    // The three offset forms become four digits: "+01:00" and "+0100" give "0100", and "-05" gives
    // "0500".
    if (hhmm.size() == 5 && hhmm[2] == ':')
      digits = std::string(hhmm.substr(0, 2)) + std::string(hhmm.substr(3));
    else if (hhmm.size() == 4 || hhmm.size() == 2)
      digits = std::string(hhmm) + (hhmm.size() == 2 ? "00" : "");
    else
      return std::nullopt;
    for (char c : digits)
      if (c < '0' || c > '9') return std::nullopt;
    int hours = (digits[0] - '0') * 10 + (digits[1] - '0');
    int minutes = (digits[2] - '0') * 10 + (digits[3] - '0');
    if (hours > 23 || minutes > 59) return std::nullopt;
    offset_minutes = (hours * 60 + minutes) * (zone[0] == '-' ? -1 : 1);
  }
  // The local clock time is read as if it were UTC and then corrected: for
  // "2026-12-13T08:30:00+01:00" the offset is 60 minutes, and 08:30 minus 60 minutes is 07:30 UTC.
  auto local = parse_utc_iso(std::string(text.substr(0, 19)) + "Z");
  if (!local) return std::nullopt;
  return *local + millis - offset_minutes * 60 * 1000;
}

namespace {

// The instant on the business clock: Europe/Rome, CET, and CEST from 01:00 UTC of the last Sunday
// of March to 01:00 UTC of the last Sunday of October.
std::chrono::sys_seconds business_local(std::int64_t unix_millis) {
  using namespace std::chrono;
  // Fractions of a second are floored, so negative instants also round toward the earlier second.
  sys_seconds t = floor<seconds>(sys_time<milliseconds>(milliseconds(unix_millis)));
  // The year comes from the UTC day; both switches fall in March and October, far from the turn of
  // the year, so the local year is never needed.
  year y = year_month_day(floor<days>(t)).year();
  auto last_sunday = [&](month m) { return sys_days(year_month_weekday_last(y, m, weekday_last(Sunday))); };
  // The switch instants are compared in UTC: at 00:59:59 UTC on the last Sunday of March the
  // offset is still one hour, and from 01:00:00 UTC it is two.
  bool summer = t >= last_sunday(March) + hours(1) && t < last_sunday(October) + hours(1);
  return t + hours(summer ? 2 : 1);
}

}  // namespace

std::string local_date_time(std::int64_t unix_millis) {
  using namespace std::chrono;
  sys_seconds local = business_local(unix_millis);
  sys_days day = floor<days>(local);
  year_month_day date(day);
  // hh_mm_ss splits the time since local midnight; seconds are dropped, not rounded, so 00:51:59
  // prints as 00:51.
  hh_mm_ss clock(local - day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04d %02d:%02d", static_cast<unsigned>(date.day()),
                static_cast<unsigned>(date.month()), static_cast<int>(date.year()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()));
  return buf;
}

std::string local_date(std::int64_t unix_millis) {
  using namespace std::chrono;
  // The business day can differ from the UTC date: 23:30 UTC in winter is already the next day
  // locally.
  year_month_day date(floor<days>(business_local(unix_millis)));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return buf;
}

}  // namespace keldra
