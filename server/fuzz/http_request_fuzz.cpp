// Raw bytes from a client, read the way the transport reads them: Beast's request parser with
// the transport's header limit, the transport's own conversion to a Request, then the router
// (with a route table shaped like the real one) and the body limit the route asks for.
#include <cassert>
#include <cctype>
#include <cstdint>
#include <string_view>

// The conversion from Beast's header is private to the transport: compiled here with it, so that
// the target runs the transport's code and not a copy.
#include "http/transport.cpp"
#include "http/router.hpp"

namespace {

using namespace keldra;
namespace bhttp = boost::beast::http;

const Router& routes() {
  static const Router router = [] {
    Router r;
    auto none = [](RequestContext&) { return http::Response{}; };
    r.add("GET", "/health", Access::anyone(), none);
    r.add("POST", "/auth/login", Access::anyone(), none);
    r.add("GET", "/asset/ums", Access::signed_in(), none);
    r.add("POST", "/asset/ums", Access::permission_code("asset.add_ums"), none);
    r.add("GET", "/asset/ums/{id}", Access::signed_in(), none);
    r.add("PUT", "/asset/ums/{id}", Access::signed_in(), none);
    r.add("GET", "/asset/codes/next", Access::signed_in(), none);
    r.add("GET", "/asset/codes/{id}", Access::signed_in(), none);
    r.add("POST", "/files/{kind}/{id}/upload", Access::signed_in(), none, 32 * 1024 * 1024);
    r.add("GET", "/events", Access::stream(), none);
    return r;
  }();
  return router;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  bhttp::request_parser<bhttp::string_body> parser;
  parser.header_limit(keldra::http::kHeaderLimit);
  parser.body_limit(boost::none);
  boost::beast::error_code ec;
  while (!parser.is_header_done()) {
    std::size_t used = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
    rest.remove_prefix(used);
    if (ec || used == 0) return 0;  // malformed, or the client stopped mid-header: the transport closes
  }

  http::Request req = http::to_request(parser.get().base(), "127.0.0.1");
  assert(!req.method.empty());
  for (const auto& [name, value] : req.headers)
    for (char c : name) assert(!std::isupper(static_cast<unsigned char>(c)));
  (void)req.header("content-type");
  (void)req.header_or("authorization");

  // What the dispatcher's intake does with it: the route decides the body limit.
  std::size_t limit = Router::kDefaultBodyLimit;
  std::string_view path = req.path;
  if (path.rfind("/api", 0) == 0) {
    auto m = routes().match(req.method, path.substr(4));
    if (m.route) {
      limit = m.route->body_limit;
      assert(m.params.size() <= m.route->segments.size());
    }
  }
  parser.body_limit(limit);
  if (parser.content_length() && *parser.content_length() > limit) return 0;
  while (!parser.is_done() && !rest.empty()) {
    std::size_t used = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
    rest.remove_prefix(used);
    if (ec || used == 0) break;
  }
  if (!ec && !parser.is_done()) parser.put_eof(ec);
  if (!ec && parser.is_done()) assert(parser.get().body().size() <= limit);
  return 0;
}
