#pragma once
// The printing module's shared pieces: what the choices offer, the kinds of records a template
// can print, and the template reading that both the template detail and the label render use.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/printing/label_payload.hpp"

namespace keldra {
struct Config;
class DemoSeed;
class LabelSourceRegistry;
class RequestContext;
class Router;
struct Services;
}  // namespace keldra

namespace keldra::printing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

const Pairs& backends();
const Pairs& modes();
const Pairs& field_types();

// The kind printing offers itself: no record, only the values the client sends (the test print).
inline constexpr const char* kFreeKind = "generic";
// Source kind -> the value names a template of that kind may print: the record kinds that modules
// register, in kind order, then the free kind.
std::vector<std::pair<std::string, std::vector<std::string>>> sources(const LabelSourceRegistry& registry);
std::optional<std::vector<std::string>> source_fields(const LabelSourceRegistry& registry, const std::string& kind);
// What the editor's preview prints for a template of this kind.
LabelValues sample_values(const LabelSourceRegistry& registry, const std::string& source_kind,
                          const std::string& template_name);

bool is_label_backend(const std::string& backend);

// A label printer's port must be in the allowlist (built in, plus the configured ones) and its host
// neither loopback, link-local nor multicast unless configured; ApiError validation otherwise.
void check_label_printer_address(const Config& config, const std::string& host, std::int64_t port);
bool label_port_allowed(const Config& config, std::int64_t port);
bool is_local_host(std::string host);
bool listed(const Pairs& pairs, const std::string& code);

// The template's visible and hidden fields in `ordine` order; empty when it has none.
std::vector<LabelField> load_fields(RequestContext& ctx, std::int64_t template_id);

void register_template_routes(Router& router);
void register_job_routes(Router& router, Services& services);
void register_render_routes(Router& router);
void seed_demo(DemoSeed& seed);

}  // namespace keldra::printing
