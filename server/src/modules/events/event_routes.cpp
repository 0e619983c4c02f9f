// The change-event stream: one long-lived reply per client, fed by the event hub.
#include "core/services.hpp"
#include "http/router.hpp"
#include "modules/module.hpp"
#include "request/context.hpp"

namespace keldra {

namespace {

void install(Router& router, Services& services) {
  router.add("GET", "/events", Access::stream(), [&services](RequestContext& ctx) {
    http::Response res;
    res.stream = services.events.subscribe(ctx.company_id());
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
