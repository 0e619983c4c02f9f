#pragma once
// The write steps that the routes share with the public write functions of collection.hpp.
#include <boost/json/object.hpp>
#include <optional>

#include "resource/collection.hpp"

namespace keldra {
class RequestContext;
}

namespace keldra::resource {

// The loaded record, or 404 (a soft-deleted one counts as gone; a child must sit under `parent_id`).
boost::json::object existing(RequestContext& ctx, const Collection& c, std::int64_t id,
                             std::optional<std::int64_t> parent_id);
// PUT: the body's fields over the stored record, checked against the body's `version`.
boost::json::object apply_update(RequestContext& ctx, const Collection& c, std::int64_t id,
                                 const boost::json::object& body, std::optional<std::int64_t> parent_id);
// Deletes a loaded record inside the caller's transaction, its children first; `announce` is off
// for bulk deletions, which announce the collection once.
void delete_loaded(RequestContext& ctx, const Collection& c, const boost::json::object& before, bool announce);
// DELETE of one record, in its own transaction.
void delete_one(RequestContext& ctx, const Collection& c, std::int64_t id, std::optional<std::int64_t> parent_id);
void announce_record(RequestContext& ctx, const Collection& c, std::int64_t id, std::optional<std::int64_t> parent_id,
                     const boost::json::object& record);

}  // namespace keldra::resource
