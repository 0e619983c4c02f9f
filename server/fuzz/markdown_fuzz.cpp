// Note text as users type it, parsed for documents.
#include <cassert>
#include <cstdint>
#include <string_view>

#include "render/markdown.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto blocks = keldra::markdown::parse(text);
  // Markup only removes characters: no block holds more text than was given.
  std::size_t total = 0;
  for (const auto& b : blocks) {
    if (b.kind == keldra::markdown::Block::Kind::kHeading) assert(b.level >= 1 && b.level <= 3 && b.lines.size() == 1);
    for (const auto& line : b.lines)
      for (const auto& run : line) total += run.text.size();
    for (const auto& row : b.rows)
      for (const auto& cell : row)
        for (const auto& run : cell) total += run.text.size();
  }
  assert(total <= size);
  auto runs = keldra::markdown::parse_inline(text);
  for (const auto& r : runs) assert(!r.text.empty());
  return 0;
}
