#pragma once
// Records as JSON text, straight from the rows: one column list and one writer for lists, single
// records and sub-resources.
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "resource/collection.hpp"

namespace keldra {
class RequestContext;
}

namespace keldra::resource {

// A field as SQL: its column, or the expression it is computed from.
std::string column_expr(const Field& f);
// Column list of every read of a collection, in the order `write_record` expects.
std::string select_columns(const Collection& c);
// One record (`id`, the fields, `version`, the deletion mark of soft-deleted collections).
void write_record(std::string& out, const Collection& c, const db::RowView& row);
// The fields of `fields` from the row's columns starting at `first`, as members of an open object.
void write_fields(std::string& out, const std::vector<Field>& fields, const db::RowView& row, std::size_t first);

// A record as stored (server rules), and as the caller may see it (routes: `Collection::visible`).
std::optional<boost::json::object> load(RequestContext& ctx, const Collection& c, std::int64_t id);
std::optional<boost::json::object> load_visible(RequestContext& ctx, const Collection& c, std::int64_t id);
// The sealed text a secret field holds ("" for none).
std::string stored_secret(RequestContext& ctx, const Collection& c, const Field& f, std::int64_t id);
// The records under `parent_id` of a collection with a parent column, in id order.
std::vector<boost::json::object> load_children(RequestContext& ctx, const Collection& c, std::int64_t parent_id);
// The path a change of `record` is announced under: with the collection's audience, if any.
std::string announced(const Collection& c, std::string path, const boost::json::object& record);
// The audit log's name for a record.
std::string repr(const Collection& c, const boost::json::object& record);

}  // namespace keldra::resource
