#pragma once
// Lists of a collection: `q`, declared filters, `sort`, and keyset pages (`limit`, `cursor`) with
// the next page and the total in the reply headers. A page deep in a table costs what the first
// one costs: the cursor resumes from the last row's sort key, never by counting rows.
#include <optional>
#include <string>

#include "db/database.hpp"
#include "http/request.hpp"
#include "resource/collection.hpp"

namespace keldra {
class RequestContext;
}

namespace keldra::resource {

// The WHERE clause of a list (company, parent, deletion, `q`, filters), without the page.
struct Selection {
  std::string sql;
  db::Params params;
};
Selection select_rows(RequestContext& ctx, const Collection& c, std::optional<std::int64_t> parent_id,
                      bool with_query = true);

http::Response list_records(RequestContext& ctx, const Collection& c, std::optional<std::int64_t> parent_id);

}  // namespace keldra::resource
