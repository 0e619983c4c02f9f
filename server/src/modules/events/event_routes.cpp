// The change-event stream: one long-lived reply per client, fed by the event hub. A stream carries
// only the paths its user may read, and ends when its session does.
#include <memory>
#include <mutex>
#include <string>

#include "core/events.hpp"
#include "core/services.hpp"
#include "core/sessions.hpp"
#include "http/router.hpp"
#include "modules/module.hpp"
#include "request/context.hpp"

namespace keldra {

namespace {

constexpr std::string_view kApiPrefix = "/api";

// The route that reads a changed path decides who sees the change, within the change's audience, and so does the route
// of its list: a record shown in a list the user may read (a picker) keeps that list current.
bool path_readable(const Router& router, const SessionUser& user, std::string_view marked) {
  auto [path, audience] = split_audience(marked);
  if (audience && audience->user_id != user.id &&
      (audience->also_permission.empty() || !user.can(audience->also_permission)))
    return false;
  if (path.substr(0, kApiPrefix.size()) == kApiPrefix) path.remove_prefix(kApiPrefix.size());
  int routes_seen = 0;
  while (!path.empty() && path.front() == '/' && routes_seen < 2) {
    if (auto m = router.match("GET", path); m.route) {
      if (m.route->access.admits(user)) return true;
      ++routes_seen;
    }
    path = path.substr(0, path.rfind('/'));
  }
  return false;
}

// The stream's user as last checked: permissions may change while the stream is open.
class StreamUser {
 public:
  StreamUser(SessionUser user, std::string token) : user_(std::move(user)), token_(std::move(token)) {}
  bool may_read(const Router& router, const std::string& path) {
    std::lock_guard lock(mutex_);
    return path_readable(router, user_, path);
  }
  bool still_signed_in(Services& services) {
    auto conn = services.database->acquire();
    auto user = authenticate_token(*conn, services, token_, TokenCheck::kStreamRecheck);
    std::lock_guard lock(mutex_);
    if (!user || user->totp_setup_required) return false;
    user_ = std::move(*user);
    return true;
  }

 private:
  std::mutex mutex_;
  SessionUser user_;
  const std::string token_;
};

// The token the dispatcher signed the stream in with: "Bearer …" when a client can send headers.
std::string stream_token(RequestContext& ctx) {
  if (const std::string* h = ctx.request().header("authorization"); h && h->size() > 7) {
    std::string token = h->substr(7);
    while (!token.empty() && token.back() == ' ') token.pop_back();
    return token;
  }
  return ctx.query("token").value_or("");
}

void install(Router& router, Services& services) {
  const Router& routes = router;
  router.add("GET", "/events", Access::stream(), [&services, &routes](RequestContext& ctx) {
    auto reader = std::make_shared<StreamUser>(ctx.user(), stream_token(ctx));
    http::Response res;
    res.stream = services.events.subscribe(
        ctx.company_id(),
        StreamReader{[reader, &routes](const std::string& path) { return reader->may_read(routes, path); },
                     [reader, &services] { return reader->still_signed_in(services); }});
    return res;
  });
}

}  // namespace

Module events_module() {
  return Module{
      .name = "events",
      .install = install,
  };
}

}  // namespace keldra
