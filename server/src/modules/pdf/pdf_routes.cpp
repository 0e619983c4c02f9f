// Printing a record as PDF: the kind's module builds the document's body, this route adds the
// company header and the footer, draws it and sends it; on request it also keeps a copy in the
// document archive, once a documents module provides one.
#include <sodium.h>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/printables.hpp"
#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/module.hpp"
#include "render/pdf.hpp"
#include "request/context.hpp"

namespace keldra {
namespace {

// The company profile's registry data and logo (Base64 text, PNG or JPEG).
constexpr const char* kCompany =
    "SELECT company_name, address, zip_code, city, province, country, vat_number, fiscal_code, phone, email, "
    "street_number, logo_data, logo_type, header_text_reports, header_text FROM companies WHERE id = ?";
constexpr const char* kUserName = "SELECT first_name, last_name FROM users WHERE id = ?";

pdf::Letterhead letterhead(RequestContext& ctx) {
  pdf::Letterhead h;
  auto r = ctx.db().query(kCompany, {ctx.company_id()});
  if (r.empty()) return h;
  const auto& row = r.first();
  h.name = row.text(0);
  h.address = row.text(1);
  if (!row.text(10).empty()) h.address += (h.address.empty() ? "" : " ") + row.text(10);
  h.zip_code = row.text(2);
  h.city = row.text(3);
  h.province = row.text(4);
  h.country = row.text(5);
  h.vat_number = row.text(6);
  h.fiscal_code = row.text(7);
  h.phone = row.text(8);
  h.email = row.text(9);
  // Header lines written by hand replace the registry data: the printable kinds so far are sheets
  // and reports, which take the reports header, else the fiscal documents' one.
  std::string lines = row.text(13).empty() ? row.text(14) : row.text(13);
  if (!lines.empty()) {
    std::size_t first = lines.find('\n');
    h = pdf::Letterhead{};
    h.name = lines.substr(0, first);
    h.address = first == std::string::npos ? std::string() : lines.substr(first + 1);
    h.country = "IT";  // already in the lines when it matters
  }
  const std::string& logo = row.text(11);
  if (!logo.empty()) {
    std::string bytes(logo.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    // A logo that cannot be read is left out, as the toolkit does with one it cannot decode.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), logo.data(), logo.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0) {
      bytes.resize(length);
      (row.text(12) == "image/jpeg" ? h.logo_jpeg : h.logo_png) = std::move(bytes);
    }
  }
  return h;
}

std::string generated_note(RequestContext& ctx) {
  std::string who = ctx.user().username;
  auto r = ctx.db().query(kUserName, {ctx.user().id});
  if (!r.empty()) {
    std::string first(r.first().text(0)), last(r.first().text(1));
    std::string full = first.empty() || last.empty() ? first + last : first + " " + last;
    if (!full.empty()) who = full;
  }
  return "Generato il " + local_date_time(now_unix_millis()) + " da " + who;
}

http::Response print_record(RequestContext& ctx, const PrintableRegistry& printables) {
  const std::string& name = ctx.param("kind");
  const PrintableKind* kind = printables.find(name);
  if (!kind) throw ApiError::not_found("Nessuna stampa PDF per il tipo di documento \"" + name + "\".");
  if (!ctx.can(kind->permission)) throw ApiError::forbidden("Permesso negato: serve " + kind->permission + ".");
  std::int64_t id = ctx.id_param();
  bool archive = ctx.query_flag("archive");
  if (archive && !kind->archivable)
    throw ApiError::validation("archive", "Questo tipo di documento non si può archiviare: si può solo scaricare.");
  if (archive && !printables.archiver())
    throw ApiError(501, "archive_unavailable", "L'archivio documenti non è ancora disponibile su questo server.");

  PrintedRecord record = kind->build(ctx, id);
  record.document.company = letterhead(ctx);
  record.document.footer_note = generated_note(ctx);
  std::string bytes;
  try {
    bytes = pdf::render(record.document);
  } catch (const pdf::TooLarge& e) {
    throw ApiError(413, "too_large", e.what());
  }
  if (archive)
    ctx.write([&] {
      printables.archiver()(ctx, ArchivedCopy{*kind, id, record.file_name, record.document.title, bytes});
    });
  return file_reply(std::move(bytes), "application/pdf", record.file_name);
}

void install(Router& router, Services& services) {
  // The kind's own read permission is checked in the handler, once the kind is known.
  Route& print = router.add(
      "GET", "/pdf/print/{kind}/{id}", Access::permission_code("pdf.document.create"),
      [&printables = services.printables](RequestContext& ctx) { return print_record(ctx, printables); });
  print.offload = true;  // a long document takes a worker, never an I/O thread
}

}  // namespace

Module pdf_module() {
  return Module{
      .name = "pdf",
      .permissions = {{"pdf.document", {"create"}, "Documenti PDF"}},
      .install = install,
  };
}

}  // namespace keldra
