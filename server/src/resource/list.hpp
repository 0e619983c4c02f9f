#pragma once
// Lists of a collection: `q`, declared filters, `sort`, and keyset pages (`limit`, `cursor`) with
// the next page and the total in the reply headers. A page deep in a table costs what the first
// one costs: the cursor resumes from the last row's sort key, never by counting rows.
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "http/request.hpp"
#include "resource/collection.hpp"

namespace keldra {
class RequestContext;
}

namespace keldra::resource {

// A list's total (`count=true`) is exact up to this many rows; beyond, the reply sends this figure
// with `X-Total-Count-Exact: false`, so that the first page with its count costs about what the
// page alone does.
inline constexpr std::int64_t kCountBound = 1000;

// The WHERE clause of a list (company, parent, deletion, `q`, filters), without the page.
struct Selection {
  std::string sql;
  db::Params params;
};
Selection select_rows(RequestContext& ctx, const Collection& c, std::optional<std::int64_t> parent_id,
                      bool with_query = true);

// Keyset pages of lists built by hand, the same as those of collections. A cursor holds the
// stored values of the sort keys and the id of the last row sent (null for a key without a value).
using CursorValues = std::vector<std::optional<std::string>>;
std::string encode_cursor(const CursorValues& values);
// 400 (field "cursor") unless `cursor` is one of `expected` values ending with an id.
CursorValues decode_cursor(const std::string& cursor, std::size_t expected);
// The Link header's value: this request with `cursor` in place of its own.
std::string next_link(RequestContext& ctx, const std::string& cursor);

http::Response list_records(RequestContext& ctx, const Collection& c, std::optional<std::int64_t> parent_id);

}  // namespace keldra::resource
