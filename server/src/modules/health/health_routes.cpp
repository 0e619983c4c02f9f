/*
 * Answers GET /health, open to anyone, with the API generation, the built server version, the
 * project name and whether maintenance mode is on.
 */
#include <boost/json/object.hpp>

#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/module.hpp"
#include "request/context.hpp"

namespace keldra {
namespace {

// The API generation the client speaks; bumped only for incompatible changes.
constexpr int kApiVersion = 1;

void install(Router& router, Services& services) {
  router.add("GET", "/health", Access::anyone(), [&services](RequestContext&) {
    boost::json::object o;
    o["api_version"] = kApiVersion;
    o["server_version"] = KELDRA_VERSION;
    // A stored project_name setting wins; the configured project name is only the fallback.
    o["project_name"] = services.settings.get("project_name").value_or(services.config.project_name);
    // Reported as false while the setting is unset.
    o["maintenance_mode"] = services.settings.flag("maintenance_mode", false);
    return json_reply(o);
  });
}

}  // namespace

Module health_module() {
  return Module{
      .name = "health",
      .install = install,
  };
}

}  // namespace keldra
