#pragma once
// The built web interface, compiled into the executable (embedded_files.cpp is generated from
// ui/dist at build time by embed.mjs). Each file is stored Brotli-compressed.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace keldra::shell {

struct EmbeddedFile {
  std::string_view path;  // absolute request path, "/assets/index-….js"
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t size;
};

std::span<const EmbeddedFile> embedded_files();

struct ServedFile {
  std::string bytes;
  std::string_view content_type;
};

// "/" means "/index.html"; a path outside the table gives nothing.
std::optional<ServedFile> serve_embedded(std::string_view path);

std::string_view content_type_for(std::string_view path);

}  // namespace keldra::shell
