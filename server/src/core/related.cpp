#include "core/related.hpp"

#include <stdexcept>

#include "core/api_error.hpp"
#include "core/log.hpp"

namespace keldra {

void RelatedRegistry::add(RelatedMember member) {
  for (const auto& m : members_)
    if (m.record_kind == member.record_kind && m.name == member.name)
      throw std::logic_error("related member registered twice: " + member.record_kind + "." + member.name);
  if (!member.read)
    throw std::logic_error("related member " + member.record_kind + "." + member.name + " reads nothing");
  members_.push_back(std::move(member));
}

boost::json::object RelatedRegistry::collect(RequestContext& ctx, const SessionUser& caller,
                                             const std::string& record_kind, std::int64_t id) const {
  boost::json::object out;
  for (const auto& m : members_) {
    if (m.record_kind != record_kind || !caller.can(m.permission)) continue;
    try {
      out[m.name] = m.read(ctx, id);
    } catch (const ApiError&) {
      throw;  // a refusal of the request itself (the record is gone) is the reply
    } catch (const std::exception& e) {
      log::error("related member " + record_kind + "." + m.name + " failed: " + e.what());
    }
  }
  return out;
}

}  // namespace keldra
