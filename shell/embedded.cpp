/*
 * Serves the compiled-in web files by request path. serve_embedded finds the entry with that exact
 * path, decompresses it with Brotli into a buffer of the recorded size, and pairs the bytes with a
 * type chosen by extension. Unknown paths and damaged entries both give nothing.
 */
#include "embedded.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace keldra::shell {

// Suffix match, case-sensitive, first hit wins, so "/a.JS" or "/f.woff" gets
// application/octet-stream.
std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".woff2", "font/woff2"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

std::optional<ServedFile> serve_embedded(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const auto& file : embedded_files()) {
    if (file.path != path) continue;
    std::string bytes(file.size, '\0');
    // Brotli reads decoded as the buffer's capacity and writes back the length it produced.
    std::size_t decoded = bytes.size();
    const auto result = BrotliDecoderDecompress(file.compressed_size, file.compressed, &decoded,
                                                reinterpret_cast<std::uint8_t*>(bytes.data()));
    // The generator recorded the size: anything else means the table is damaged.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) return std::nullopt;
    return ServedFile{std::move(bytes), content_type_for(path)};
  }
  return std::nullopt;
}

}  // namespace keldra::shell
