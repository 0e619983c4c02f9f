#pragma once
// From a plain request to a reply: CORS, the /api prefix, the built interface, route matching,
// sign-in and permission checks, and the error body for every failure.
#include <map>
#include <mutex>

#include "http/request.hpp"
#include "http/router.hpp"

namespace keldra {

struct Services;

class Dispatcher final : public http::Handler {
 public:
  Dispatcher(Services& services, Router& router) : services_(services), router_(router) {}

  http::Intake intake(const http::Request& head) const override;
  std::optional<http::Response> admit(http::Request& head) override;
  http::Response handle(http::Request& request) override;
  http::Response error(const http::Request& request, int status, std::string code, std::string message) override;
  void access(const http::AccessEntry& entry) override;
  void shutdown() override;

 private:
  http::Response route(http::Request& request);
  // Signs the caller in and checks the route's access; throws ApiError to refuse.
  void authorize(RequestContext& ctx, const Route& route);
  // The error reply for what a route's work threw.
  http::Response failure(const http::Request& request);
  http::Response static_file(const http::Request& request);
  void add_cors(const http::Request& request, http::Response& response) const;

  Services& services_;
  Router& router_;

  // The built interface is small and changes only on deployment: files are kept in memory and
  // read again only when their modification time moves.
  struct CachedFile {
    std::int64_t mtime;
    std::string content;
  };
  static constexpr std::size_t kMaxCachedBytes = 64 * 1024 * 1024;
  std::mutex cache_mutex_;
  std::map<std::string, CachedFile> cache_;
  std::size_t cached_bytes_ = 0;
};

// Target with the values of sensitive query parameters replaced, for logs.
std::string redacted_target(const http::Request& request);

}  // namespace keldra
