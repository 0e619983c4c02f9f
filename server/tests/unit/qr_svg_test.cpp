/*
 * Checks that qr_svg turns text into a standalone SVG made only of QR geometry. The input bytes
 * never show up as text, tags or attributes in the output. The drawn modules must match
 * libqrencode's own encoding of the same bytes at level M, framed by a four-module quiet zone.
 * Output depends only on the input bytes, including those after a NUL, and text too long to encode
 * throws std::runtime_error.
 */
#include "render/qr_svg.hpp"

#include <gtest/gtest.h>
#include <qrencode.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using keldra::qr_svg;

// Hostile markup around a typical payload: none of it may reach the document as text.
const std::string kPayload =
    R"x("><script>alert(1)</script><svg onload="alert(2)"><foreignObject>)x"
    "otpauth://totp/Keldra:ana%40example.com?secret=JBFHX9CSUMMI2IFV&issuer=Keldra";

// Comparing the first bytes at offset 0 pins the exact opening element and the namespace it
// carries.
TEST(QrSvgTest, IsInertMarkupWithoutTheInput) {
  const std::string svg = qr_svg(kPayload);
  EXPECT_EQ(svg.rfind(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 )", 0), 0u) << svg.substr(0, 80);
  EXPECT_TRUE(svg.ends_with("</svg>"));
  EXPECT_NE(svg.find(R"(shape-rendering="crispEdges")"), std::string::npos);
  EXPECT_NE(svg.find(R"(fill="#fff")"), std::string::npos);

  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("foreignObject"), std::string::npos);
  // Matches any attribute starting with "on" preceded by whitespace, ignoring case, to rule out
  // every event handler and not only onload.
  EXPECT_FALSE(std::regex_search(svg, std::regex(R"(\son[a-z]*\s*=)", std::regex::icase)));
  for (const char* fragment : {"alert", "otpauth", "JBFHX9CSUMMI2IFV", "Keldra", "example.com"}) {
    EXPECT_EQ(svg.find(fragment), std::string::npos) << fragment;
  }
  // Exactly one background rect and one path; everything else is path data.
  EXPECT_TRUE(std::regex_match(svg, std::regex(R"(<svg [^<>]*><rect [^<>]*/><path fill="#000" d="[Mhvz0-9 -]+"/></svg>)")));
}

TEST(QrSvgTest, GeometryMatchesTheSymbolWithQuietZone) {
  const std::string text = "https://keldra.test/enrol?token=0123456789";
  const std::string svg = qr_svg(text);

  // The reference encoding uses version 0, which lets the library pick the smallest version that
  // fits, and level M on the same raw bytes.
  QRcode* code = QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                                   0, QR_ECLEVEL_M);
  ASSERT_NE(code, nullptr);
  const int width = code->width;
  // Four quiet modules on each side: a 25-module symbol gives a 33-unit grid and a viewBox of "0 0
  // 33 33".
  const int size = width + 8;
  std::vector<bool> expected(static_cast<std::size_t>(size) * size, false);
  for (int y = 0; y < width; ++y) {
    // Only bit 0 of each libqrencode byte marks a dark module; each one is offset by 4 in both
    // directions to sit inside the quiet zone.
    for (int x = 0; x < width; ++x) expected[(y + 4) * size + x + 4] = (code->data[y * width + x] & 1) != 0;
  }
  QRcode_free(code);

  const std::string view_box = "viewBox=\"0 0 " + std::to_string(size) + ' ' + std::to_string(size) + '"';
  EXPECT_NE(svg.find(view_box), std::string::npos);

  // Paint the path back onto a grid; overlaps would mean the runs are wrong.
  std::vector<bool> painted(expected.size(), false);
  // A run is one row high: move to x y, right len, down 1, left len, close. Both lengths are
  // captured so they can be checked to agree.
  const std::regex run(R"(M(\d+) (\d+)h(\d+)v1h-(\d+)z)");
  int runs = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), run); it != std::sregex_iterator(); ++it, ++runs) {
    const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), len = std::stoi((*it)[3]);
    ASSERT_EQ(len, std::stoi((*it)[4]));
    // A run that leaves the grid would index past the vector, so this check comes before painting.
    ASSERT_TRUE(y >= 0 && y < size && x >= 0 && x + len <= size) << it->str();
    for (int i = 0; i < len; ++i) {
      ASSERT_FALSE(painted[y * size + x + i]) << it->str();
      painted[y * size + x + i] = true;
    }
  }
  EXPECT_GT(runs, 0);
  // Equality means every dark module is covered and no light one is, so runs cannot spill into the
  // quiet zone either.
  EXPECT_EQ(painted, expected);
}

TEST(QrSvgTest, DeterministicAndByteExact) {
  EXPECT_EQ(qr_svg(kPayload), qr_svg(kPayload));
  EXPECT_NE(qr_svg("abc"), qr_svg("abd"));
  // Bytes after a NUL are encoded too.
  EXPECT_NE(qr_svg(std::string("a\0b", 3)), qr_svg("a"));
}

TEST(QrSvgTest, ThrowsWhenTextDoesNotFit) {
  // 4000 bytes do not fit in any QR version at level M, while 2000 do; the two sizes bracket the
  // capacity limit.
  EXPECT_THROW(qr_svg(std::string(4000, 'x')), std::runtime_error);
  EXPECT_NO_THROW(qr_svg(std::string(2000, 'x')));
}

}  // namespace
