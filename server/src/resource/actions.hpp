#pragma once
// Record actions the layer builds for the kinds that share them. `restore` takes back a deletion
// made as the state machine's reserved DELETED status, and clears the soft-delete mark where the
// collection keeps one; the kind adds only what is its own (a check, the reply).
#include <cstdint>
#include <functional>
#include <string>

#include "core/state_machine.hpp"
#include "resource/collection.hpp"

namespace keldra::resource {

// The caller as the state machine sees it: the request's transaction, author and permissions.
states::Caller request_caller(RequestContext& ctx);

struct RestoreRule {
  std::string permission;  // usually the kind's delete permission
  std::function<const states::Machine&()> machine;
  // Refuses a restore the kind cannot allow (409), with the record locked; optional.
  std::function<void(RequestContext&, const states::Record&)> check;
  // What the reply holds: the kind's detail of the restored record.
  std::function<boost::json::value(RequestContext&, std::int64_t id)> reply;
};

// `POST {path}/{id}/restore`, in the write transaction, audited by the machine, announced.
Action restore_action(const Collection& c, RestoreRule rule);

}  // namespace keldra::resource
