// The logo and signature images that documents embed: the header check that decides whether an
// uploaded PNG is decoded at all, then the decoding of what it lets through; and the check that
// takes a company logo as PNG or JPEG (a JPEG is only walked marker by marker, never decoded).
#include <cstdint>
#include <string_view>

// The check is private to the document renderer: compiled here with it.
#include "render/pdf.cpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto surface = keldra::pdf::load_png(bytes);
  if (surface) {
    int w = cairo_image_surface_get_width(surface.get());
    int h = cairo_image_surface_get_height(surface.get());
    if (w <= 0 || h <= 0 || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > keldra::pdf::kMaxImagePixels)
      __builtin_trap();
  }
  if (auto info = keldra::pdf::inspect_image(bytes)) {
    if (info->width <= 0 || info->height <= 0 ||
        static_cast<std::uint64_t>(info->width) * static_cast<std::uint64_t>(info->height) > keldra::pdf::kMaxImagePixels)
      __builtin_trap();
  }
  return 0;
}
