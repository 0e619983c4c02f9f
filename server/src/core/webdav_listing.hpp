#pragma once
// The reply of a WebDAV PROPFIND (a 207 multistatus document), read into what the file store
// needs: each resource's path, whether it is a folder, and its size. Kept apart from the transfer
// code so that it can be tested and fuzzed on its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldra::files {

struct DavResource {
  std::string href;  // percent-decoded path as the server wrote it
  bool collection = false;
  std::optional<std::int64_t> size;  // getcontentlength, when given and a whole number
};

// Entries of a multistatus document, in its order; nothing when `xml` is not one. Entries whose
// status is not 2xx are left out. At most kMaxDavResources are read.
std::vector<DavResource> parse_propfind(std::string_view xml);
constexpr std::size_t kMaxDavResources = 10000;

}  // namespace keldra::files
