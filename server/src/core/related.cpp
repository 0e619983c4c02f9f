/*
 * Registers the members and amendments of related replies and builds a reply from them. collect
 * reads each member of the kind that the caller may see, in registration order, then applies the
 * matching amendments to it in turn. An ApiError from either aborts the whole reply; any other
 * exception is logged, and that piece is skipped.
 */
#include "core/related.hpp"

#include <stdexcept>

#include "core/api_error.hpp"
#include "core/log.hpp"

namespace keldra {

void RelatedRegistry::add(RelatedMember member) {
  for (const auto& m : members_)
    if (m.record_kind == member.record_kind && m.name == member.name)
      throw std::logic_error("related member registered twice: " + member.record_kind + "." + member.name);
  // Refused when it is registered, rather than showing up as a logged failure on every reply.
  if (!member.read)
    throw std::logic_error("related member " + member.record_kind + "." + member.name + " reads nothing");
  members_.push_back(std::move(member));
}

void RelatedRegistry::amend(RelatedAmendment amendment) {
  if (!amendment.amend)
    throw std::logic_error("related amendment of " + amendment.record_kind + "." + amendment.member + " does nothing");
  amendments_.push_back(std::move(amendment));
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
      // Its amendments are skipped with it, since they only run on a member that was read.
      continue;
    }
    for (const auto& a : amendments_) {
      if (a.record_kind != record_kind || a.member != m.name || !caller.can(a.permission)) continue;
      auto& value = out[m.name];
      // Amendments work on objects only, so a list-valued member stays as it was read.
      if (!value.is_object()) continue;
      // Its own failure leaves the member as its owner wrote it.
      boost::json::object amended = value.as_object();
      try {
        a.amend(ctx, id, amended);
        // Later amendments of the same member see the value as this one left it.
        value = std::move(amended);
      } catch (const ApiError&) {
        throw;
      } catch (const std::exception& e) {
        log::error("related amendment of " + record_kind + "." + m.name + " failed: " + e.what());
      }
    }
  }
  return out;
}

}  // namespace keldra
