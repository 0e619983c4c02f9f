// What the maintenance files share: who "— io —" is, and the scheduler's own requests.
#include <boost/json/value.hpp>

#include "core/clock.hpp"
#include "core/services.hpp"
#include "http/request.hpp"
#include "modules/maintenance/maintenance.hpp"
#include "request/context.hpp"

namespace keldra::maintenance {

boost::json::value number(Decimal d) {
  if (d.raw() % Decimal::kOne == 0) return boost::json::value(d.raw() / Decimal::kOne);
  return boost::json::value(d.to_double());
}

std::optional<std::int64_t> own_person(RequestContext& ctx) {
  auto r = ctx.db().query(
      "SELECT u.resource_id FROM users u JOIN asset_resource r ON r.id = u.resource_id AND r.company_id = ? "
      "JOIN asset_resource_type t ON t.id = r.type_id AND t.type_id = 'RTYPE001' WHERE u.id = ?",
      {ctx.company_id(), ctx.user().id});
  return r.empty() ? std::nullopt : r.first().opt_integer(0);
}

void as_scheduler(Services& services, std::int64_t company, const std::function<void(RequestContext&)>& fn) {
  http::Request req;
  req.method = "POST";
  req.path = "/scheduler";
  req.target = req.path;
  req.remote_address = "scheduler";
  req.request_id = "scheduler-" + std::to_string(now_unix_millis());
  req.headers.emplace_back("x-terminal-id", "SCHEDULER");
  RequestContext ctx(req, services);
  // No account stands behind it: the audit log names it "scheduler" (user id 0, which no account has).
  SessionUser system;
  system.username = "scheduler";
  system.is_active = true;
  system.is_superuser = true;
  system.company_id = company;
  ctx.set_user(system);
  ctx.set_company_id(company);
  fn(ctx);
}

}  // namespace keldra::maintenance
