#pragma once
// One-to-one sub-resources of a collection's records (`GET`/`PUT {path}/{id}/{segment}`).
#include <memory>

#include "http/router.hpp"
#include "resource/collection.hpp"

namespace keldra::resource {

void register_sub_resource(Router& router, std::shared_ptr<const Collection> c, const SubResource& s);

}  // namespace keldra::resource
