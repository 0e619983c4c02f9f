#pragma once
// What the registered collections say about each other: which rows keep a record in use (field
// references) and which child collections go with a parent. Filled once at start-up by
// `register_collection`, read by every deletion.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "resource/collection.hpp"

namespace keldra {
class RequestContext;
}

namespace keldra::resource {

void remember_links(const std::shared_ptr<const Collection>& c);
// The declared references that hold records of `table`, the collection's own first.
std::vector<Reference> references_to(const Collection& c);
// The child collections registered under `parent`.
std::vector<std::shared_ptr<const Collection>> children_of(const Collection& parent);
// The first reference holding the record, as its message with the count, or nothing.
std::optional<std::string> first_reference(RequestContext& ctx, const Collection& c, std::int64_t id);

}  // namespace keldra::resource
