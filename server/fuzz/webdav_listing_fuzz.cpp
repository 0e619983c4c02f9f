// A WebDAV server's PROPFIND reply: the document store reads it to check its root folder, so a
// hostile or broken peer chooses every byte.
#include <cassert>
#include <cstdint>
#include <string_view>

#include "core/webdav_listing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto list = keldra::files::parse_propfind(input);
  assert(list.size() <= keldra::files::kMaxDavResources);
  for (const auto& r : list) {
    assert(!r.size || *r.size >= 0);
    // A decoded path is never longer than what the reply held.
    assert(r.href.size() <= size);
  }
  return 0;
}
