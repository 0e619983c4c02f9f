#pragma once
// Instants are stored in UTC as ISO-8601 text ("2026-12-12T23:51:13.123Z"): portable between the
// backends and ordered correctly by plain text comparison.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keldra {

std::int64_t now_unix_seconds();
std::int64_t now_unix_millis();
std::string now_utc_iso();
std::string utc_iso(std::int64_t unix_millis);
// "2026-12-12T23:51:13.123Z" (milliseconds optional) as unix milliseconds; nothing for other texts.
std::optional<std::int64_t> parse_utc_iso(std::string_view text);
// An ISO-8601 date and time with seconds, any fraction of a second, and "Z" or an offset
// ("+01:00", "+0100", "-05"), as typed or sent by clients: "2026-12-13T08:30:00+01:00" is
// 07:30 UTC. Unix milliseconds; nothing for other texts.
std::optional<std::int64_t> parse_iso_instant(std::string_view text);

// An instant as people in the company read it, "13/12/2026 00:51", in the business time zone:
// Europe/Rome, CET, and CEST from 01:00 UTC of the last Sunday of March to 01:00 UTC of the last
// Sunday of October (the EU rule, in force since 1996).
std::string local_date_time(std::int64_t unix_millis);
// The business day of an instant, "2026-12-13" (same time zone).
std::string local_date(std::int64_t unix_millis);

}  // namespace keldra
