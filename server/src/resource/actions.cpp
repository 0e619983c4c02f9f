/*
 * Builds the caller that the state machine works with from a request, and the shared restore
 * action. The action loads the record through the rule's machine and runs the kind's optional
 * check. It then has the machine take back the DELETED status, clears deleted_at when the
 * collection soft-deletes, and replies with what the rule builds.
 */
#include "resource/actions.hpp"

#include <boost/json/value.hpp>
#include <optional>
#include <utility>

#include "request/context.hpp"

namespace keldra::resource {

namespace json = boost::json;

states::Caller request_caller(RequestContext& ctx) {
  // The permission lambda holds ctx by reference, so the Caller must not outlive the request
  // context.
  return states::Caller{ctx.db(), ctx.company_id(), ctx.actor(),
                        [&ctx](std::string_view code) { return ctx.can(code); }, &ctx};
}

Action restore_action(const Collection& c, RestoreRule rule) {
  const std::string table = c.table;
  const bool soft_delete = c.soft_delete;
  Action a;
  a.name = "restore";
  a.permission = rule.permission;
  a.reaches_deleted = true;
  // The table name and the soft-delete flag are copied into the closure, so the action keeps no
  // reference to the Collection it was built from.
  a.run = [table, soft_delete, rule = std::move(rule)](RequestContext& ctx, const json::object&,
                                                       const json::object&) -> json::value {
    std::int64_t id = ctx.id_param();
    const states::Machine& m = rule.machine();
    states::Caller caller = request_caller(ctx);
    auto r = states::load(m, caller, id);
    if (rule.check) rule.check(ctx, r);
    states::remove_added(m, caller, r, "DELETED", std::nullopt, true);
    if (soft_delete)
      ctx.db().query("UPDATE " + table + " SET deleted_at = NULL WHERE id = ? AND company_id = ?",
                     {id, ctx.company_id()});
    return rule.reply(ctx, id);
  };
  return a;
}

}  // namespace keldra::resource
