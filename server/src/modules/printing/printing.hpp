#pragma once
// The printing module's shared pieces: what the choices offer, and the template reading that
// both the template detail and the label render use.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modules/printing/label_payload.hpp"

namespace keldra {
class RequestContext;
class Router;
struct Services;
}  // namespace keldra

namespace keldra::printing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

const Pairs& backends();
const Pairs& modes();
const Pairs& field_types();
// Source kind -> the value names a template of that kind may print.
const std::vector<std::pair<std::string, std::vector<std::string>>>& sources();

bool is_label_backend(const std::string& backend);
bool listed(const Pairs& pairs, const std::string& code);

// The template's visible and hidden fields in `ordine` order; empty when it has none.
std::vector<LabelField> load_fields(RequestContext& ctx, std::int64_t template_id);
// What the editor's preview prints for a template of this kind.
LabelValues sample_values(const std::string& source_kind, const std::string& template_name);

void register_template_routes(Router& router);
void register_job_routes(Router& router, Services& services);
void register_render_routes(Router& router);

}  // namespace keldra::printing
