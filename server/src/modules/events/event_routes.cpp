// The change-event stream: one long-lived reply per client, fed by the event hub.
#include "core/services.hpp"
#include "http/router.hpp"
#include "modules/modules.hpp"
#include "request/context.hpp"

namespace keldra {

void register_event_routes(Router& router, Services& services) {
  router.add("GET", "/events", Access::stream(), [&services](RequestContext& ctx) {
    http::Response res;
    res.stream = services.events.subscribe(ctx.company_id());
    return res;
  });
}

}  // namespace keldra
