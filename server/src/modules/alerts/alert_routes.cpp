// GET /alerts, and the alerts about the caller's own account.
#include <boost/json/array.hpp>

#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/module.hpp"
#include "request/context.hpp"

namespace keldra {
namespace {

// Fewer unused recovery codes than this and the user is told to make new ones.
constexpr std::int64_t kFewRecoveryCodes = 3;

// One row holds whether an authenticator is set and how many recovery codes are unused; no row
// means no alerts.
void account_alerts(RequestContext& ctx, std::vector<Alert>& out) {
  const SessionUser& user = ctx.user();
  auto r = ctx.db().query(
      "SELECT u.totp_secret IS NOT NULL, (SELECT COUNT(*) FROM recovery_codes c WHERE c.user_id = u.id AND "
      "c.used_at IS NULL) FROM users u WHERE u.id = ?",
      {user.id});
  if (r.empty()) return;
  bool enrolled = r.first().boolean(0);
  std::int64_t codes_left = r.first().integer(1);
  // Administrators without an authenticator are warned; other users get no alert for it.
  if (!enrolled && user.is_admin())
    out.push_back({"warning", "App di autenticazione non configurata",
                   "Gli amministratori devono proteggere l'accesso con un codice generato dal telefono.", "account"});
  // Only for enrolled users: 1 or 2 codes left gives "info", 0 gives "warning".
  if (enrolled && codes_left < kFewRecoveryCodes)
    out.push_back({codes_left == 0 ? "warning" : "info", "Codici di recupero quasi esauriti",
                   "Restano " + std::to_string(codes_left) + " codici di recupero: generane di nuovi.", "account"});
}

void install(Router& router, Services& services) {
  // Registered under "account" alongside other providers; the route below collects alerts from all
  // of them for the caller.
  services.alerts.add("account", account_alerts);
  router.add("GET", "/alerts", Access::signed_in(), [&services](RequestContext& ctx) {
    boost::json::array out;
    for (const auto& a : services.alerts.collect(ctx)) out.push_back(a.to_json());
    return json_reply(std::move(out));
  });
}

}  // namespace

Module alerts_module() {
  return Module{
      .name = "alerts",
      .install = install,
  };
}

}  // namespace keldra
