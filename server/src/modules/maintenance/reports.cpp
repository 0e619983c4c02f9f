// Signed work reports: what was done on a planned, running or completed work order, the
// customer's outcome and comments, and optionally both signatures drawn on screen. A report is
// numbered when registered and never edited (a correction is a new report); its PDF carries the
// signatures, or empty boxes to sign on paper, and is archived in the work order's folder.
#include <sodium.h>

#include <algorithm>
#include <boost/json.hpp>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/numbering.hpp"
#include "core/printables.hpp"
#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/maintenance/maintenance.hpp"
#include "modules/workorder/workorder.hpp"
#include "render/pdf.hpp"
#include "request/body.hpp"
#include "request/context.hpp"

namespace keldra::maintenance {
namespace {

namespace json = boost::json;

// The pad draws 600 × 200; a signature needs no more than a few times that.
constexpr std::size_t kMaxSignatureBytes = 256 * 1024;
// Width and height limits for a signature, checked by signature_in after decoding; an image 2400
// px wide passes and one 2401 px wide is refused.
constexpr int kMaxSignatureWidth = 2400;
constexpr int kMaxSignatureHeight = 1200;
// Upper limit for the two free texts, work_summary and customer_comments, passed to
// body::checked_text as their max.
constexpr std::size_t kMaxText = 20000;
// Upper limit for the three names: customer, customer role and technician.
constexpr std::size_t kMaxName = 200;

// Each row pairs an outcome code as stored with its printed label; register_report accepts only
// the codes in the first column.
const char* const kOutcomes[][2] = {
    {"ACCEPTED", "Accettato"}, {"ACCEPTED_WITH_RESERVATIONS", "Accettato con riserva"}, {"REJECTED", "Non accettato"}};

// Printable label of an outcome code; a code not in kOutcomes comes back as it is.
std::string outcome_label(std::string_view code) {
  for (const auto& o : kOutcomes)
    if (code == o[0]) return o[1];
  return std::string(code);
}

std::string trimmed(const std::string& s) {
  // Trims spaces, tabs, CR and LF at both ends; "  Rossi \n" gives "Rossi", and a value of only
  // blanks gives an empty string, which register_report then rejects for the required names.
  auto first = s.find_first_not_of(" \t\r\n"), last = s.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

// A signature as the pad sends it: a PNG data URL, or null when not drawn. Stored as canonical
// Base64 of bytes that were checked to be a whole PNG of a sensible size.
std::string signature_in(const json::object& body, const char* field) {
  // A missing field and an explicit null both mean "not drawn" and give an empty string, which is
  // what the row stores and what the PDF receives.
  auto it = body.find(field);
  if (it == body.end() || it->value().is_null()) return {};
  if (!it->value().is_string()) throw ApiError::validation(field, "La firma è un'immagine PNG (data URL) o null.");
  std::string_view text(it->value().as_string().data(), it->value().as_string().size());
  // Only the PNG data URL form is accepted; any other image type or a bare Base64 string fails
  // here.
  constexpr std::string_view kPrefix = "data:image/png;base64,";
  if (!text.starts_with(kPrefix))
    throw ApiError::validation(field, "La firma deve essere un'immagine PNG (data:image/png;base64,…).");
  text.remove_prefix(kPrefix.size());
  // Size check on the encoded text before decoding: Base64 of 256 KB is at most 262144 / 3 * 4 + 4
  // = 349528 characters, so longer text is answered 413 without allocating or decoding.
  if (text.size() > kMaxSignatureBytes / 3 * 4 + 4) throw ApiError(413, "too_large", "La firma supera 256 KB.");
  // Every 4 Base64 characters decode to at most 3 bytes; the extra 3 bytes cover a trailing group,
  // and the string is shrunk to the real length once decoding reports it.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // Strict original-alphabet decoding with no ignored characters, so whitespace or URL-safe
  // characters make the whole signature invalid.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw ApiError::validation(field, "La firma non è in Base64 valido.");
  bytes.resize(length);
  // The decoded bytes must parse as an image, and specifically a PNG, so a valid Base64 of
  // anything else is still refused.
  auto info = pdf::inspect_image(bytes);
  if (!info || info->format != pdf::ImageFormat::kPng)
    throw ApiError::validation(field, "La firma non è un'immagine PNG leggibile.");
  if (info->width > kMaxSignatureWidth || info->height > kMaxSignatureHeight)
    throw ApiError::validation(field, "La firma supera 2400 × 1200 pixel.");
  // The stored value is freshly re-encoded from the checked bytes, so every stored signature has
  // one canonical Base64 spelling whatever padding the pad sent.
  std::string stored(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(stored.data(), stored.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // sodium_base64_ENCODED_LEN counts the terminating NUL written by sodium_bin2base64, which is
  // dropped here so the string holds only the Base64 text.
  stored.resize(stored.size() - 1);
  return stored;
}

// Turns a stored signature back into PNG bytes for the PDF; an empty string or text that fails to
// decode gives an empty result, the case of no signature.
std::string decoded(const std::string& base64) {
  std::string bytes(base64.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), base64.data(), base64.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  bytes.resize(length);
  return bytes;
}

// The report as lists and replies show it: the signature images are never selected, only whether
// each one is non-empty.
constexpr const char* kColumns =
    "id, report_number, signed_at, outcome, customer_comments, customer_name, customer_role, technician_name, "
    "customer_signature <> '' AS customer_signed, technician_signature <> '' AS technician_signed, workorder_id, "
    "work_summary";

// Builds the JSON of one report from a row of kColumns; each column is found by name, so the order
// of kColumns does not matter, but every name used here must be in it.
json::object report_of(const db::Row& r) {
  json::object out;
  for (const char* f : {"report_number", "signed_at", "outcome", "customer_comments", "customer_name", "customer_role",
                        "technician_name", "work_summary"})
    out[f] = r.text(r.index_of(f));
  for (const char* f : {"customer_signed", "technician_signed"}) out[f] = r.boolean(r.index_of(f));
  for (const char* f : {"id", "workorder_id"}) out[f] = r.integer(r.index_of(f));
  return out;
}

// The work order, of the caller's company, or 404.
void require_workorder(RequestContext& ctx, std::int64_t id) {
  // The company filter makes another company's work order indistinguishable from a missing one.
  if (ctx.db()
          .query("SELECT 1 FROM workorder_workorder WHERE id = ? AND company_id = ?", {id, ctx.company_id()})
          .empty())
    throw ApiError::not_found("WorkOrder non trovato.");
}

json::value list(RequestContext& ctx, std::int64_t workorder_id) {
  // The work order is checked first so an unknown one gives 404 rather than an empty list.
  require_workorder(ctx, workorder_id);
  json::array out;
  // Newest report first, by id.
  auto rows = ctx.db().query(std::string("SELECT ") + kColumns +
                                 " FROM workorder_report WHERE workorder_id = ? AND company_id = ? ORDER BY id DESC",
                             {workorder_id, ctx.company_id()});
  for (const auto& r : rows.rows) out.push_back(report_of(r));
  return out;
}

json::value register_report(RequestContext& ctx, std::int64_t workorder_id) {
  // Every input check and the signature decoding happen before the write, so a bad request fails
  // without touching the work order or the report counter.
  const json::object& body = ctx.body();
  std::string outcome = body::checked_text(body, "outcome", {.label = "Esito", .max = 40, .trim = false});
  // The outcome must match a code exactly; trim is off, so " ACCEPTED" is refused.
  if (std::none_of(std::begin(kOutcomes), std::end(kOutcomes), [&](const auto& o) { return outcome == o[0]; }))
    throw ApiError::validation("outcome", "Esito non valido: ACCEPTED, ACCEPTED_WITH_RESERVATIONS o REJECTED.");
  std::string summary =
      body::checked_text(body, "work_summary", {.label = "Lavori eseguiti", .max = kMaxText, .trim = false});
  std::string comments =
      body::checked_text(body, "customer_comments", {.label = "Commenti del cliente", .max = kMaxText, .trim = false});
  // Names are trimmed here after the length check, so the stored names carry no outer blanks while
  // summary and comments keep theirs.
  std::string customer = trimmed(
      body::checked_text(body, "customer_name", {.label = "Referente del cliente", .max = kMaxName, .trim = false}));
  std::string role =
      trimmed(body::checked_text(body, "customer_role", {.label = "Ruolo", .max = kMaxName, .trim = false}));
  std::string technician =
      trimmed(body::checked_text(body, "technician_name", {.label = "Tecnico", .max = kMaxName, .trim = false}));
  if (customer.empty()) throw ApiError::validation("customer_name", "Il referente del cliente è obbligatorio.");
  if (technician.empty()) throw ApiError::validation("technician_name", "Il tecnico è obbligatorio.");
  std::string customer_signature = signature_in(body, "customer_signature");
  std::string technician_signature = signature_in(body, "technician_signature");

  // The insert, numbering, audit entry and announcement all run inside ctx.write, and the lambda's
  // value is the reply body.
  return ctx.write([&]() -> json::value {
    // The work order locked: a report is signed on a planned, running or completed one that is
    // neither cancelled nor deleted.
    states::Caller caller = workorder::caller_of(ctx);
    // The status is checked on the row states::load returns, so it is the state at the moment of
    // writing, not of the request's arrival.
    auto wo = states::load(workorder::workorder_machine(), caller, workorder_id);
    states::require_not_frozen(workorder::workorder_machine(), wo, "Il WorkOrder");
    if (wo.status != "PLANNED" && wo.status != "IN_EXECUTION" && wo.status != "COMPLETED")
      throw ApiError::conflict("Il rapporto si firma su un WorkOrder pianificato, in esecuzione o completato.");
    // One timestamp serves as signing time, creation and update time, so all three are identical
    // on a new report.
    std::string now = now_utc_iso();
    // The year of the number comes from the local date's first four characters, while signed_at is
    // in UTC.
    int year = std::stoi(local_date(now_unix_millis()).substr(0, 4));
    // numbering::next takes the company, the series "workorder.report" and the year, so each
    // company has its own report series per year; it is called inside the write, together with the
    // insert.
    std::string number = numbering::format("RAP#{year}-{nnnnn}", year,
                                           numbering::next(ctx.db(), ctx.company_id(), "workorder.report", year));
    auto id =
        ctx.db()
            .query(
                "INSERT INTO workorder_report (company_id, workorder_id, report_number, signed_at, outcome, "
                "work_summary, customer_comments, customer_name, customer_role, technician_name, "
                "customer_signature, technician_signature, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?) RETURNING id",
                {ctx.company_id(), workorder_id, number, now, outcome, summary, comments, customer, role, technician,
                 customer_signature, technician_signature, now, now})
            .first()
            .integer(0);
    // The audit entry is filed under its work order as parent; the signatures enter it only as
    // signed or not, never as images.
    AuditEntry e{"CREATE", "workorder", "WorkOrderReport", id, number};
    e.parent_model = "WorkOrder";
    e.parent_id = workorder_id;
    record_change(e, "outcome", nullptr, json::value(outcome));
    record_change(e, "customer_name", nullptr, json::value(customer));
    record_change(e, "technician_name", nullptr, json::value(technician));
    record_change(e, "customer_signed", nullptr, !customer_signature.empty());
    record_change(e, "technician_signed", nullptr, !technician_signature.empty());
    ctx.audit(e);
    // Announces the new report's path under its work order.
    ctx.announce("/workorder/workorders/" + std::to_string(workorder_id) + "/reports/" + std::to_string(id));
    // Reads the row back through kColumns so the reply has exactly the shape of the list entries.
    auto row = ctx.db().query(std::string("SELECT ") + kColumns + " FROM workorder_report WHERE id = ?", {id});
    return report_of(row.first());
  });
}

void delete_report(RequestContext& ctx, std::int64_t id) {
  // Deleting is not limited by the work order's status, unlike registering: only a frozen work
  // order blocks it.
  ctx.write([&] {
    auto row =
        ctx.db().query(std::string("SELECT ") + kColumns + " FROM workorder_report WHERE id = ? AND company_id = ?",
                       {id, ctx.company_id()});
    // The company filter makes another company's report a 404.
    if (row.empty()) throw ApiError::not_found("Rapporto non trovato.");
    json::object r = report_of(row.first());
    // The work order id comes from the report itself, so the freeze check applies to the work
    // order it belongs to.
    std::int64_t workorder_id = r.at("workorder_id").as_int64();
    states::Caller caller = workorder::caller_of(ctx);
    auto wo = states::load(workorder::workorder_machine(), caller, workorder_id);
    states::require_not_frozen(workorder::workorder_machine(), wo, "Il WorkOrder");
    ctx.db().query("DELETE FROM workorder_report WHERE id = ?", {id});
    AuditEntry e{"DELETE", "workorder", "WorkOrderReport", id, std::string(r.at("report_number").as_string())};
    e.parent_model = "WorkOrder";
    e.parent_id = workorder_id;
    // The audit keeps the outcome and both names as values before deletion, each going to null.
    for (const char* f : {"outcome", "customer_name", "technician_name"}) record_change(e, f, r.at(f), nullptr);
    ctx.audit(e);
    // The announcement has the same path as when the report was created.
    ctx.announce("/workorder/workorders/" + std::to_string(workorder_id) + "/reports/" + std::to_string(id));
  });
}

std::string when(const std::string& iso) {
  // An unparseable or empty timestamp gives an empty string rather than an error, so the PDF still
  // renders.
  auto at = parse_utc_iso(iso);
  return at ? local_date_time(*at) : std::string();
}

PrintedRecord report_pdf(RequestContext& ctx, std::int64_t id) {
  // One query reads the report and the work order's number, title, asset copies and status; the
  // company filter on the report gives 404 for another company's id.
  auto rows = ctx.db().query(
      "SELECT r.report_number, r.signed_at, r.outcome, r.work_summary, r.customer_comments, r.customer_name, "
      "r.customer_role, r.technician_name, r.customer_signature, r.technician_signature, w.number AS workorder_number, "
      "w.title AS workorder_title, w.asset_code, w.asset_description, w.asset_functional_location, w.status AS "
      "workorder_status FROM workorder_report r JOIN workorder_workorder w ON w.id = r.workorder_id WHERE r.id = ? AND "
      "r.company_id = ?",
      {id, ctx.company_id()});
  if (rows.empty()) throw ApiError::not_found("Rapporto non trovato.");
  const auto& row = rows.first();
  // Shorthand for a text column of the row by name.
  auto t = [&](const char* column) { return row.text(row.index_of(column)); };
  pdf::Document doc;
  doc.title = "Rapporto di intervento " + t("report_number");
  doc.subtitle = "WorkOrder " + t("workorder_number") + " — " + t("workorder_title");
  std::string signed_at = when(t("signed_at"));
  // The asset description, and below it the customer role, is appended with a separator only when
  // not empty, so the PDF shows no dangling space or "·".
  std::string asset = t("asset_code") + (t("asset_description").empty() ? "" : " " + t("asset_description"));
  std::string customer = t("customer_name") + (t("customer_role").empty() ? "" : " · " + t("customer_role"));
  doc.blocks.emplace_back(pdf::FieldGrid{{{"Rapporto", t("report_number")},
                                          {"Data e ora", signed_at},
                                          {"WorkOrder", t("workorder_number")},
                                          {"Stato del WorkOrder", workorder::label("status", t("workorder_status"))},
                                          {"Asset", asset},
                                          {"Functional location", t("asset_functional_location")},
                                          {"Esito", outcome_label(t("outcome"))},
                                          {"Tecnico", t("technician_name")},
                                          {"Referente del cliente", customer}},
                                         2});
  doc.blocks.emplace_back(pdf::Heading{"Lavori eseguiti"});
  // An empty work summary prints as "—" so its heading is never followed by nothing.
  doc.blocks.emplace_back(pdf::Notes{t("work_summary").empty() ? "—" : t("work_summary")});
  // The customer comments section appears only when there are comments.
  if (!t("customer_comments").empty()) {
    doc.blocks.emplace_back(pdf::Heading{"Commenti del cliente"});
    doc.blocks.emplace_back(pdf::Notes{t("customer_comments")});
  }
  // Both boxes are always present; a report without a drawn signature passes empty bytes for that
  // box.
  doc.blocks.emplace_back(
      pdf::Signatures{{{"Il cliente", t("customer_name"), signed_at, decoded(t("customer_signature"))},
                       {"Il tecnico", t("technician_name"), signed_at, decoded(t("technician_signature"))}}});
  std::string file = t("report_number");
  // Only the first '#' of the report number is replaced, so "RAP#…" becomes "RAP-…" in the file
  // name.
  if (auto hash = file.find('#'); hash != std::string::npos) file[hash] = '-';
  return PrintedRecord{std::move(doc), file + ".pdf"};
}

}  // namespace

void register_report_routes(Router& router, Services& services) {
  // Each route goes through the permission code of its own action: read, create or delete.
  router.add("GET", "/workorder/workorders/{id}/reports", Access::permission_code("workorder.report.read"),
             [](RequestContext& ctx) { return json_reply(list(ctx, ctx.id_param())); });
  // A registered report answers 201 with the report as register_report returned it.
  router.add("POST", "/workorder/workorders/{id}/reports", Access::permission_code("workorder.report.create"),
             [](RequestContext& ctx) { return json_reply(register_report(ctx, ctx.id_param()), 201); });
  // Delete is addressed by report id alone; the work order is found from the report.
  router.add("DELETE", "/workorder/reports/{id}", Access::permission_code("workorder.report.delete"),
             [](RequestContext& ctx) {
               delete_report(ctx, ctx.id_param());
               return no_content();
             });
  // An archived copy joins the documents of the report's work order.
  services.printables.add({"woreport", "workorder.report.read", true, report_pdf,
                           [](RequestContext& ctx, std::int64_t id) -> std::optional<ArchiveOwner> {
                             // Finds the work order whose folder archives the PDF; a report of
                             // another company, or one that does not exist, has no owner and
                             // nullopt is returned.
                             auto r = ctx.db().query(
                                 "SELECT workorder_id FROM workorder_report WHERE id = ? AND company_id = ?",
                                 {id, ctx.company_id()});
                             if (r.empty()) return std::nullopt;
                             return ArchiveOwner{"workorder", r.first().integer(0)};
                           }});
}

}  // namespace keldra::maintenance
