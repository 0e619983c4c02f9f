#pragma once

#include <string>
#include <string_view>

namespace keldra {

// QR code (8-bit data, error correction level M) as a self-contained SVG document.
// The input is carried only as module geometry, never as text, so the result is safe to
// inline in a page whatever the input holds. Throws std::runtime_error when the text cannot
// be encoded (for example when it is too long).
std::string qr_svg(std::string_view text);

}  // namespace keldra
