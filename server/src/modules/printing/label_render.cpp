// POST /printing/labels/render: the printer's template filled with a record's values, as a program
// in the printer's own language, with where the terminal delivers it.
#include <boost/json/object.hpp>

#include "core/api_error.hpp"
#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/printing/printing.hpp"
#include "request/context.hpp"

namespace keldra::printing {
namespace {

namespace json = boost::json;

constexpr std::int64_t kMaxCopies = 99;      // the print dialog's range
constexpr std::int64_t kTcpTimeoutSeconds = 10;  // a label printer answers at once or is off
constexpr std::size_t kMaxDataValue = 500;   // longest extra value a client may send

constexpr const char* kSelectPrinter =
    "SELECT nome, backend, mode, host, port, printer_name, label_width_dots, label_height_dots, darkness, speed, "
    "label_template_id FROM printing_printer WHERE id = ? AND company_id = ? AND is_active = TRUE";

// The values of the record a label is for, from its kind's registered source.
LabelValues record_values(RequestContext& ctx, const LabelSource& source, const json::value* id) {
  if (!ctx.can(source.permission)) throw ApiError::forbidden("Permesso negato: serve " + source.permission + ".");
  if (!id || !id->is_int64()) throw ApiError::validation("source_id", "Indicare l'oggetto da etichettare.");
  return source.values(ctx, id->as_int64());
}

http::Response render(RequestContext& ctx) {
  const auto& body = ctx.body();
  auto* pid = body.if_contains("printer_id");
  if (!pid || !pid->is_int64()) throw ApiError::validation("printer_id", "Indicare l'etichettatrice.");
  auto p = ctx.db().query(kSelectPrinter, {pid->as_int64(), ctx.company_id()});
  if (p.empty()) throw ApiError::not_found("Stampante non trovata o non attiva.");
  const db::Row& printer = p.first();
  std::string backend = printer.text(1);
  if (!is_label_backend(backend))
    throw ApiError::validation("printer_id", "La stampante " + printer.text(0) + " non è un'etichettatrice.");
  if (printer.is_null(10))
    throw ApiError::conflict("La stampante " + printer.text(0) + " non ha un modello etichetta: sceglierlo in Stampanti.");

  std::int64_t copies = 1;
  if (auto* c = body.if_contains("copies"); c && !c->is_null()) {
    if (!c->is_int64() || c->as_int64() < 1 || c->as_int64() > kMaxCopies)
      throw ApiError::validation("copies", "Le copie vanno da 1 a " + std::to_string(kMaxCopies) + ".");
    copies = c->as_int64();
  }

  LabelValues values;
  if (auto* d = body.if_contains("data"); d && !d->is_null()) {
    if (!d->is_object()) throw ApiError::validation("data", "I dati dell'etichetta devono essere un oggetto.");
    for (const auto& [k, v] : d->as_object()) {
      if (v.is_string() && v.as_string().size() <= kMaxDataValue) values[std::string(k)] = std::string(v.as_string());
      else if (v.is_int64()) values[std::string(k)] = std::to_string(v.as_int64());
    }
  }
  // The record's own values win over what the client sent.
  std::string kind;
  if (auto* k = body.if_contains("source_kind"); k && k->is_string()) kind = std::string(k->as_string());
  if (const LabelSource* source = ctx.services().label_sources.find(kind)) {
    for (auto& [k, v] : record_values(ctx, *source, body.if_contains("source_id"))) values[k] = v;
  } else if (!kind.empty() && kind != kFreeKind) {
    throw ApiError::validation("source_kind", "Tipo di oggetto sconosciuto: " + kind + ".");
  }

  // Printers saved before the allowlist, or under a setting since withdrawn, are not delivered to.
  if (printer.text(2) == "TCP") {
    try {
      check_label_printer_address(ctx.services().config, printer.text(3), printer.integer(4));
    } catch (const ApiError& e) {
      throw ApiError::conflict("La stampante " + printer.text(0) + " ha un indirizzo non ammesso: " + e.what());
    }
  }

  LabelSettings settings{printer.integer(6), printer.integer(7), printer.integer(8), printer.integer(9), copies};
  Language language = backend == "SATO_SBPL" ? Language::kSbpl : Language::kZpl;
  std::string queue = printer.text(5).empty() ? printer.text(0) : printer.text(5);
  return json_reply(json::object{
      {"payload", render_label(language, load_fields(ctx, printer.integer(10)), values, settings)},
      {"mode", printer.text(2)},
      {"host", printer.text(3)},
      {"port", printer.integer(4)},
      {"timeout_s", kTcpTimeoutSeconds},
      {"queue_name", queue}});
}

}  // namespace

void register_render_routes(Router& router) {
  router.add("POST", "/printing/labels/render", Access::permission_code("printing.job.create"), render);
}

}  // namespace keldra::printing
