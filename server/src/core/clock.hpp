#pragma once
// Instants are stored in UTC as ISO-8601 text ("2026-12-12T23:51:13.123Z"): portable between the
// backends and ordered correctly by plain text comparison.
#include <cstdint>
#include <string>

namespace keldra {

std::int64_t now_unix_seconds();
std::int64_t now_unix_millis();
std::string now_utc_iso();
std::string utc_iso(std::int64_t unix_millis);

}  // namespace keldra
