// GET /client/update: which desktop client version this server offers and where to get it.
#include <boost/json/parse.hpp>

#include "core/log.hpp"
#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/module.hpp"
#include "request/context.hpp"

namespace keldra {

namespace {

void install(Router& router, Services& services) {
  // Set with `keldra-server setting set client_update.version …` (and .notes, .platforms as a
  // JSON object {"linux-x86_64": {"url": …}}). Without settings the server offers its own version.
  router.add("GET", "/client/update", Access::anyone(), [&services](RequestContext&) {
    boost::json::object out;
    out["version"] = services.settings.get("client_update.version").value_or(KELDRA_VERSION);
    out["notes"] = services.settings.get("client_update.notes").value_or("");
    boost::json::object platforms;
    if (auto text = services.settings.get("client_update.platforms")) {
      boost::system::error_code ec;
      auto v = boost::json::parse(*text, ec);
      if (!ec && v.is_object()) {
        // Only entries with a text url: a malformed setting must not break the clients.
        for (const auto& [key, entry] : v.as_object())
          if (entry.is_object() && entry.as_object().contains("url") && entry.at("url").is_string())
            platforms[key] = boost::json::object{{"url", entry.at("url")}};
      } else {
        log::warn("setting client_update.platforms is not a JSON object; no download is offered");
      }
    }
    out["platforms"] = std::move(platforms);
    return json_reply(std::move(out));
  });
}

}  // namespace

Module client_module() {
  return Module{
      .name = "client",
      .install = install,
  };
}

}  // namespace keldra
