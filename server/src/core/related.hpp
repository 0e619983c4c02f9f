#pragma once
// What other modules hold about a record: an asset's work orders, spare parts, purchases and
// costs, say. The module that owns the record answers `GET …/{id}/related` from here; each later
// module contributes its members, and a member is in the reply only for a user who may read it in
// that module. A member nobody contributed is simply absent.
#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/session_user.hpp"

namespace keldra {

class RequestContext;

struct RelatedMember {
  std::string record_kind;  // whose related reply it joins: "asset"
  std::string name;         // the member: "workorders"
  std::string permission;   // who may see it
  // The member's value for record `id` of the caller's company (a list, or an object of totals).
  std::function<boost::json::value(RequestContext&, std::int64_t id)> read;
};

// What a later module adds inside another module's member: the purchases of an asset's costs,
// say. It runs on the member's value (an object) once that member is read, for a user who may
// read both; a member nobody reads is never amended.
struct RelatedAmendment {
  std::string record_kind;  // "asset"
  std::string member;       // "costs"
  std::string permission;
  std::function<void(RequestContext&, std::int64_t id, boost::json::object& value)> amend;
};

class RelatedRegistry {
 public:
  void add(RelatedMember member);
  void amend(RelatedAmendment amendment);
  // The members of `record_kind` that `caller` may read, for record `id`. A member that fails is
  // logged and left out, so that one module's fault never hides the others' members.
  boost::json::object collect(RequestContext& ctx, const SessionUser& caller, const std::string& record_kind,
                              std::int64_t id) const;
  const std::vector<RelatedMember>& members() const { return members_; }
  const std::vector<RelatedAmendment>& amendments() const { return amendments_; }

 private:
  std::vector<RelatedMember> members_;
  std::vector<RelatedAmendment> amendments_;
};

}  // namespace keldra
