// An upload body and its Content-Type header, both from the client. The input is the header
// value, a line end, then the body.
#include <cassert>
#include <cstdint>
#include <string_view>

#include "core/api_error.hpp"
#include "http/multipart.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto eol = input.find('\n');
  std::string_view content_type = input.substr(0, eol);
  std::string_view body = eol == std::string_view::npos ? std::string_view{} : input.substr(eol + 1);
  try {
    auto parts = keldra::http::parse_multipart(content_type, body);
    for (const auto& p : parts) {
      // Parts are views into the body, never past its end.
      assert(p.data.data() >= body.data() && p.data.data() + p.data.size() <= body.data() + body.size());
    }
  } catch (const keldra::ApiError& e) {
    assert(e.status() == 400);
  }
  return 0;
}
