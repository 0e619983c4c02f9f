#include "render/qr_svg.hpp"

#include <qrencode.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <stdexcept>

namespace keldra {
namespace {

// Scanners need a light margin of four modules around the symbol.
constexpr int kQuietZone = 4;

struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::string qr_svg(std::string_view text) {
  if (text.size() > INT_MAX) throw std::runtime_error("QR encoding failed: text too long");
  // Encoded as raw bytes: no mode guessing, and NUL bytes survive.
  errno = 0;
  const std::unique_ptr<QRcode, QrFree> code(QRcode_encodeData(
      static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
  if (!code) {
    throw std::runtime_error(errno == ERANGE ? "QR encoding failed: text too long" : "QR encoding failed");
  }

  const int width = code->width;
  const std::string size = std::to_string(width + 2 * kQuietZone);
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 )" + size + ' ' + size +
                    R"(" shape-rendering="crispEdges"><rect width=")" + size + R"(" height=")" + size +
                    R"(" fill="#fff"/><path fill="#000" d=")";
  // One rectangle per horizontal run of dark modules keeps the path short.
  for (int y = 0; y < width; ++y) {
    const unsigned char* row = code->data + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width;) {
      if ((row[x] & 1) == 0) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < width && (row[x] & 1) != 0) ++x;
      const std::string run = std::to_string(x - start);
      svg += 'M' + std::to_string(start + kQuietZone) + ' ' + std::to_string(y + kQuietZone) + 'h' + run + "v1h-" +
             run + 'z';
    }
  }
  svg += R"("/></svg>)";
  return svg;
}

}  // namespace keldra
