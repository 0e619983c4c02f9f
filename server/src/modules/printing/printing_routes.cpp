// Registered printers and the choices the printing screens load; templates, jobs and label
// rendering in the files named after them.
#include <boost/json/array.hpp>
#include <memory>

#include "core/api_error.hpp"
#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/module.hpp"
#include "modules/printing/printing.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/collection.hpp"

namespace keldra {
namespace printing {

namespace json = boost::json;
using resource::Field;

// The backend codes with the labels the screens show, built once on the first call; `choices`
// sends them in this order, and `validate_printer` accepts only these codes.
const Pairs& backends() {
  static const Pairs all = {{"SYSTEM_PDF", "Stampante di sistema (PDF)"},
                            {"ZEBRA_ZPL", "Etichettatrice Zebra (ZPL)"},
                            {"SATO_SBPL", "Etichettatrice SATO (SBPL)"}};
  return all;
}

// The delivery modes; "TCP" is the one that makes `validate_printer` require a host for a label
// backend.
const Pairs& modes() {
  static const Pairs all = {{"QUEUE", "Coda di sistema (RAW)"}, {"TCP", "Rete (TCP)"}};
  return all;
}

// The values of the free kind, which the client sends itself.
const std::vector<std::string> kFreeFields = {"code", "text1", "text2"};

// The kinds of value a template field can print, sent to the client under "field_types" by
// `choices`.
const Pairs& field_types() {
  static const Pairs all = {{"TEXT", "Testo"}, {"QR", "QR code"}, {"CODE128", "Code 128"}, {"EAN13", "EAN-13"}};
  return all;
}

// Registered kinds come first, in the order `registry.all()` yields them, and the free kind is
// appended last with its fixed names, so the client always gets at least one kind.
std::vector<std::pair<std::string, std::vector<std::string>>> sources(const LabelSourceRegistry& registry) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& [kind, source] : registry.all()) out.emplace_back(kind, source.fields);
  out.emplace_back(kFreeKind, kFreeFields);
  return out;
}

// The free kind is checked before the registry. An unknown kind gives `nullopt`, so callers can
// tell it apart from a kind whose list of names is empty.
std::optional<std::vector<std::string>> source_fields(const LabelSourceRegistry& registry, const std::string& kind) {
  if (kind == kFreeKind) return kFreeFields;
  if (const LabelSource* s = registry.find(kind)) return s->fields;
  return std::nullopt;
}

// A registered kind returns its own sample. Any other kind, the free one and unknown ones alike,
// gets the fixed test values: for template "Scaffale" that is code TEST-123, text1 PROVA, text2
// Scaffale.
LabelValues sample_values(const LabelSourceRegistry& registry, const std::string& source_kind,
                          const std::string& template_name) {
  if (const LabelSource* s = registry.find(source_kind)) return s->sample;
  // As the editor's test print fills them.
  return {{"code", "TEST-123"}, {"text1", "PROVA"}, {"text2", template_name}};
}

// Compares codes only and ignores labels; it is a linear scan, and the first equal code wins.
bool listed(const Pairs& pairs, const std::string& code) {
  for (const auto& [c, label] : pairs)
    if (c == code) return true;
  return false;
}

// SYSTEM_PDF is not a label backend, so a PDF printer in TCP mode needs no host.
bool is_label_backend(const std::string& backend) { return backend == "ZEBRA_ZPL" || backend == "SATO_SBPL"; }

namespace {

// Printer settings the languages accept; SBPL takes darkness 1 to 5 only.
constexpr std::int64_t kMaxDots = 9999;  // four digits in an SBPL position
// Upper bound for every backend other than SATO_SBPL, SYSTEM_PDF included; those backends accept
// darkness from 0.
constexpr std::int64_t kMaxZplDarkness = 30;
constexpr std::int64_t kMaxSbplDarkness = 5;
// Applies to every backend: speed must be from 1 to 14.
constexpr std::int64_t kMaxSpeed = 14;
constexpr std::size_t kMaxHost = 253;  // longest DNS name

using body::text_of;
// Anything that is not an int64 reads as 0: missing, null, a string or a double. For example, a
// port sent as "9100" becomes 0 and fails the port range check with the port's own message.
std::int64_t int_of(const json::value& v) { return v.is_int64() ? v.as_int64() : 0; }

// A host name or an IPv4/IPv6 literal: nothing a socket layer could read as something else.
bool valid_host(const std::string& host) {
  // The size and the first character are checked before the scan. The allowed set (letters,
  // digits, dot, dash, colon, underscore) lets "fe80::1" through but rejects "[::1]", a "%" zone
  // suffix and spaces. The cast to unsigned char keeps `isalnum` defined for bytes above 127.
  if (host.empty() || host.size() > kMaxHost || host.front() == '-' || host.front() == '.') return false;
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_')) return false;
  return true;
}

// `id <> ?` leaves out the printer being saved. On create the caller passes 0, so the query finds
// every printer the company has marked as default.
constexpr const char* kOtherDefaults =
    "SELECT id FROM printing_printer WHERE company_id = ? AND is_default = TRUE AND id <> ?";

// Checks run in a fixed order, and the first failure throws, so the client sees one field error at
// a time. `before` is null on create.
void validate_printer(RequestContext& ctx, json::object& values, const json::object* before) {
  // The record as it will be: the stored one under what this request changes.
  json::object r = before ? *before : json::object{};
  // A key the request sends replaces the stored value; keys it leaves out keep the stored one. An
  // update that changes only the speed is therefore still judged against the stored backend, mode
  // and host.
  for (const auto& [k, v] : values) r[k] = v;
  std::string backend = text_of(r["backend"]), mode = text_of(r["mode"]);
  if (!listed(backends(), backend)) throw ApiError::validation("backend", "Backend sconosciuto: " + backend + ".");
  if (!listed(modes(), mode)) throw ApiError::validation("mode", "Modalità di consegna sconosciuta: " + mode + ".");
  // The port is checked for range before the host, so both are known to be well formed before
  // `check_label_printer_address` sees them.
  std::int64_t port = int_of(r["port"]);
  if (port < 1 || port > 65535) throw ApiError::validation("port", "La porta deve essere compresa tra 1 e 65535.");
  std::string host = text_of(r["host"]);
  // A host is required only when a label backend delivers over TCP. A QUEUE printer, or a PDF
  // printer, may leave the host empty.
  if (is_label_backend(backend) && mode == "TCP" && host.empty())
    throw ApiError::validation("host", "Per la consegna TCP serve l'host dell'etichettatrice.");
  // An empty host skips the syntax check but still reaches the address check below.
  if (!host.empty() && !valid_host(host))
    throw ApiError::validation("host", "Host non valido: servono un nome di rete o un indirizzo IP.");
  // Runs for every backend and mode, with the merged host and port, and throws its own validation
  // error.
  check_label_printer_address(ctx.services().config, host, port);
  // `operator[]` inserts null for a missing key, and `int_of` reads null as 0, so a missing size
  // fails this check. Both sizes must be from 1 to 9999.
  for (const char* f : {"label_width_dots", "label_height_dots"})
    if (int_of(r[f]) < 1 || int_of(r[f]) > kMaxDots)
      throw ApiError::validation(f, "Le dimensioni dell'etichetta vanno da 1 a " + std::to_string(kMaxDots) + " dots.");
  // SBPL allows 1 to 5 and every other backend 0 to 30. The default of 3 suits both; 0 passes for
  // ZPL but fails for SBPL.
  std::int64_t max_darkness = backend == "SATO_SBPL" ? kMaxSbplDarkness : kMaxZplDarkness;
  std::int64_t darkness = int_of(r["darkness"]);
  if (darkness < (backend == "SATO_SBPL" ? 1 : 0) || darkness > max_darkness)
    throw ApiError::validation(
        "darkness", "Scurezza fuori dai limiti della stampante (massimo " + std::to_string(max_darkness) + ").");
  if (int_of(r["speed"]) < 1 || int_of(r["speed"]) > kMaxSpeed)
    throw ApiError::validation("speed", "La velocità va da 1 a " + std::to_string(kMaxSpeed) + ".");
  // A null or missing template skips the lookup. The company filter makes another company's
  // template id fail exactly as a nonexistent one does.
  if (!r["label_template_id"].is_null()) {
    auto t = ctx.db().query("SELECT 1 FROM printing_label_template WHERE id = ? AND company_id = ?",
                            {r["label_template_id"].as_int64(), ctx.company_id()});
    if (t.empty()) throw ApiError::validation("label_template_id", "Il modello etichetta scelto non esiste.");
  }
}

// A fresh description of the printer collection on each call; `printing_module` registers it once
// at install time.
std::shared_ptr<const resource::Collection> printer_collection() {
  auto c = std::make_shared<resource::Collection>();
  c->path = "/printing/printers";
  c->table = "printing_printer";
  c->permission = "printing.printer";
  c->app = "printing";
  c->model = "Printer";
  c->label_field = "nome";
  c->fields = {
      Field::text("nome", "Nome").mark_required().mark_searchable().mark_sortable().with_max_length(100),
      Field::text("backend", "Backend").with_default("SYSTEM_PDF").mark_filterable().with_max_length(20),
      Field::text("mode", "Consegna").with_default("QUEUE").with_max_length(10),
      Field::text("host", "Host (TCP)").with_max_length(kMaxHost),
      Field::integer("port", "Porta").with_default(9100),
      Field::text("printer_name", "Coda di sistema").with_max_length(200),
      Field::integer("label_width_dots", "Larg. dots").with_default(480),
      Field::integer("label_height_dots", "Alt. dots").with_default(480),
      Field::integer("darkness", "Scurezza").with_default(3),
      Field::integer("speed", "Velocità").with_default(2),
      Field::text("default_per_app", "Predef. modulo").with_max_length(40),
      Field::integer("label_template_id", "Modello etichetta")
          .references("printing_label_template", "Il modello è usato da {n} stampanti.")
          .when_not_found("Il modello etichetta scelto non esiste."),
      Field::boolean("is_default", "Predefinita").mark_sortable(),
      Field::boolean("is_active", "Attiva").with_default(true),
  };
  // Default printers are listed first, then the rest by name.
  c->default_sort = {"-is_default", "nome"};
  c->filters = {{"only_active", "is_active = TRUE", true}};
  // Whoever may print picks among the registered printers.
  c->also_read_by = {"printing.job.create"};
  // One default printer per company: the one being marked takes the place of the others (before
  // it is written, so that the database's own rule never sees two).
  const resource::Collection* self = c.get();
  // `self` is a raw pointer into the collection, so it stays valid only while something keeps the
  // returned `shared_ptr` alive.
  c->validate = [self](RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
    validate_printer(ctx, values, before);
    auto it = values.find("is_default");
    // Other defaults are cleared only when this request sets `is_default` to true explicitly.
    // Leaving it out, or sending false, leaves the other printers as they are.
    if (it == values.end() || !it->value().is_bool() || !it->value().as_bool()) return;
    // On create there is no id yet, and 0 excludes no existing printer.
    std::int64_t id = before ? before->at("id").as_int64() : 0;
    // The ids are gathered in full before any update runs, so no row is changed while the query is
    // still being read.
    std::vector<std::int64_t> others;
    ctx.db().each(kOtherDefaults, {ctx.company_id(), id},
                  [&](const db::RowView& r) { others.push_back(r.integer(0)); });
    // Each other default is cleared through the same collection, before this record is written.
    for (auto other : others) resource::update_fields(ctx, *self, other, json::object{{"is_default", false}});
  };
  return c;
}

// Builds `[[code, label], ...]` in list order, the shape every list in `choices` uses.
json::array pairs_json(const Pairs& pairs) {
  json::array out;
  for (const auto& [code, label] : pairs) out.push_back(json::array{json::value(code), json::value(label)});
  return out;
}

// Answers `{backends, modes, field_types, sources}`, where `sources` is `[[kind, [names...]],
// ...]` from the shared registry: kinds registered by other modules first, "generic" last.
http::Response choices(RequestContext& ctx) {
  json::array kinds;
  for (const auto& [kind, names] : sources(ctx.services().label_sources)) {
    json::array list;
    for (const auto& n : names) list.push_back(json::value(n));
    kinds.push_back(json::array{json::value(kind), std::move(list)});
  }
  return json_reply(json::object{{"backends", pairs_json(backends())},
                                 {"modes", pairs_json(modes())},
                                 {"field_types", pairs_json(field_types())},
                                 {"sources", std::move(kinds)}});
}

}  // namespace
}  // namespace printing

// Printing jobs get only read and create permissions, while templates and printers get full CRUD.
Module printing_module() {
  const std::vector<std::string> crud = {"read", "create", "update", "delete"};
  return Module{
      .name = "printing",
      .migrations = "printing",
      .permissions = {{"printing.job", {"read", "create"}, "Lavori di stampa"},
                      {"printing.labeltemplate", crud, "Modelli etichetta"},
                      {"printing.printer", crud, "Stampanti"}},
      .install =
          [](Router& router, Services& services) {
            // The printer CRUD routes under "/printing/printers", guarded by "printing.printer";
            // callers with "printing.job.create" may also read them.
            resource::register_collection(router, printing::printer_collection());
            // Fixed lists that every printing form loads; they hold no company data.
            router.add("GET", "/printing/choices", Access::signed_in(), printing::choices);
            // Templates and rendering need only the router, but job routes also receive the shared
            // services.
            printing::register_template_routes(router);
            printing::register_job_routes(router, services);
            printing::register_render_routes(router);
          },
      .demo = printing::seed_demo,
  };
}

}  // namespace keldra
