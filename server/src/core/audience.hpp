#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace keldra {

// A change that only some readers of its path may hear of (a private calendar's, a person's own
// punch): the path carries its audience after a '#', which no API path contains, so that it
// travels unchanged between processes. Streams hear the bare path.
struct Audience {
  std::int64_t user_id = 0;     // the one user who hears of it …
  std::string also_permission;  // … and holders of this code, when not empty
};
std::string with_audience(std::string path, const Audience& audience);
// The path without its audience, and the audience when it has one.
std::pair<std::string_view, std::optional<Audience>> split_audience(std::string_view path);

}  // namespace keldra
