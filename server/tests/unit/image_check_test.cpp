// Images judged by their bytes before they are stored or drawn: a PNG must decode, a JPEG's
// markers must lead to a sound frame header, and neither may pass the pixel limit.
#include <gtest/gtest.h>

#include "modules/company/company.hpp"
#include "render/pdf.hpp"

namespace keldra {
namespace {

// A PNG whose header claims `w` x `h` (its pixels are the demo logo's, 360 x 120).
std::string png_claiming(std::uint32_t w, std::uint32_t h) {
  std::string png = company::demo_logo_png();
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(h >> (24 - 8 * i));
  }
  return png;
}

// A JPEG header: SOI, an APP0 segment, then a baseline frame of `w` x `h` with `components`.
std::string jpeg_of(int w, int h, int components = 3) {
  std::string j("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  j += std::string("\xFF\xC0", 2);
  j += static_cast<char>(0);
  j += static_cast<char>(8 + 3 * components);
  j += static_cast<char>(8);
  for (int v : {h, w}) {
    j += static_cast<char>(v >> 8);
    j += static_cast<char>(v & 0xFF);
  }
  j += static_cast<char>(components);
  for (int c = 0; c < components; ++c) j += std::string{static_cast<char>(c + 1), '\x11', '\x00'};
  j += std::string("\xFF\xD9", 2);
  return j;
}

TEST(ImageCheck, FormatAndSizeComeFromTheBytes) {
  auto png = pdf::inspect_image(company::demo_logo_png());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->format, pdf::ImageFormat::kPng);
  EXPECT_EQ(png->width, 360);
  EXPECT_EQ(png->height, 120);
  auto jpeg = pdf::inspect_image(jpeg_of(640, 480));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->format, pdf::ImageFormat::kJpeg);
  EXPECT_EQ(jpeg->width, 640);
  EXPECT_EQ(jpeg->height, 480);
  EXPECT_TRUE(pdf::inspect_image(jpeg_of(2500, 2500, 1)));
}

TEST(ImageCheck, RefusesWhatIsNotASoundImage) {
  std::string png = company::demo_logo_png(), jpeg = jpeg_of(64, 64);
  std::string long_segment = jpeg;
  long_segment[5] = '\x7F';  // APP0 claims more bytes than the file holds
  std::string scan_first = std::string("\xFF\xD8\xFF\xDA\x00\x02", 6) + jpeg.substr(2);
  std::string bad_components = jpeg_of(64, 64, 2);
  struct Case {
    const char* what;
    std::string bytes;
  };
  for (const auto& c :
       {Case{"empty", ""}, Case{"text", "GIF89a not a logo"}, Case{"PNG cut short", png.substr(0, png.size() - 20)},
        Case{"PNG signature only", png.substr(0, 8)}, Case{"JPEG without frame", jpeg.substr(0, 20)},
        Case{"JPEG segment past the end", long_segment}, Case{"scan before the frame", scan_first},
        Case{"two components", bad_components}, Case{"zero width", jpeg_of(0, 10)},
        Case{"over the pixel limit", jpeg_of(2501, 2500)}, Case{"PNG over the pixel limit", png_claiming(2600, 2600)},
        Case{"PNG whose header lies about its size", png_claiming(361, 120)}})
    EXPECT_FALSE(pdf::inspect_image(c.bytes)) << c.what;
}

}  // namespace
}  // namespace keldra
