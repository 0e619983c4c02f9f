// The home dashboard's recent activity, read from the audit log.
#include "core/json_text.hpp"
#include "core/record_readers.hpp"
#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/module.hpp"
#include "request/context.hpp"

namespace keldra {
namespace {

// Entries shown on the dashboard; older ones are in the audit screen.
constexpr std::int64_t kActivityLimit = 50;

// Sign-ins and sign-outs are not activity in the application; the audit screen lists them. One's own
// entries are all shown; readers of the log see everyone's but what per-record rules hide (another
// person's private calendar), as in the audit screen (core/record_readers).
constexpr const char* kActivitySql =
    "SELECT id, operation, username, object_repr, model, object_id, to_state, app, created_at FROM audit_log "
    "WHERE company_id = ? AND operation NOT IN ('LOGIN', 'LOGIN_FAILED', 'LOGOUT') AND (? = 1 OR user_id = ?) AND ";

http::Response activity(RequestContext& ctx) {
  bool everyone = ctx.can("audit.log.read");
  EntryCondition readable{"1 = 1", {}};
  if (everyone) readable = readable_entries(ctx, [&](std::string_view code) { return ctx.can(code); }, true);
  db::Params params{ctx.company_id(), static_cast<std::int64_t>(everyone ? 1 : 0), ctx.user().id};
  params.insert(params.end(), readable.params.begin(), readable.params.end());
  params.emplace_back(kActivityLimit);
  http::Response res;
  res.body = "[";
  ctx.db().each(std::string(kActivitySql) + readable.sql + " ORDER BY id DESC LIMIT ?", params,
                [&](const db::RowView& row) {
                  static const char* kNames[] = {"id",        "operation", "username", "object_repr", "model_name",
                                                 "object_id", "to_state",  "app",      "timestamp"};
                  if (res.body.size() > 1) res.body += ',';
                  res.body += '{';
                  for (std::size_t i = 0; i < 9; ++i) {
                    if (i) res.body += ',';
                    res.body += '"';
                    res.body += kNames[i];
                    res.body += "\":";
                    bool number = i == 0 || i == 5;
                    if (row.is_null(i)) res.body += "null";
                    else if (number) res.body += row.text(i);
                    else append_json_string(res.body, row.text(i));
                  }
                  res.body += '}';
                });
  res.body += ']';
  return res;
}

void install(Router& router, Services&) {
  router.add("GET", "/home/activity", Access::signed_in(), activity);
}

}  // namespace

Module home_module() {
  return Module{
      .name = "home",
      .install = install,
  };
}

}  // namespace keldra
