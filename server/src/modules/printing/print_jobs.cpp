// The print log: a terminal records a job before it delivers and completes it once with the
// outcome; failed prints of the caller are an alert.
#include <boost/json/object.hpp>
#include <memory>
#include <regex>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/printing/printing.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/collection.hpp"

namespace keldra::printing {
namespace {

namespace json = boost::json;
using resource::Field;
using resource::FieldType;

// Keeps the print log. A terminal first creates a job in the CREATED state, then completes it once
// with the delivery outcome, which turns it into SENT or FAILED. Only the job's creator may
// complete it, and the status check and change happen in one UPDATE. Before a failure message is
// stored, printer addresses and bare IP addresses in it are replaced with a placeholder. The alert
// provider counts the caller's failed jobs from the last day and quotes the newest one.
constexpr const char* kCreated = "CREATED";
constexpr std::int64_t kMaxCopies = 99;  // the print dialog's range
// Upper bound for each text member of a new job (kind, printer_name, title, source_app,
// source_ref); values are not trimmed.
constexpr std::size_t kMaxText = 200;
// Shell error output can be long; the log keeps its start.
constexpr std::size_t kMaxMessage = 2000;
// Failed prints older than this no longer raise an alert.
constexpr std::int64_t kAlertWindowMillis = 24LL * 60 * 60 * 1000;

constexpr const char* kSelectPrinter = "SELECT nome FROM printing_printer WHERE id = ? AND company_id = ?";
constexpr const char* kInsertJob =
    "INSERT INTO printing_job (company_id, printer_id, printer_name, kind, title, source_app, source_ref, copies, "
    "status, user_id, username, terminal_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "RETURNING id";
constexpr const char* kSelectOwner = "SELECT user_id, status, title FROM printing_job WHERE id = ? AND company_id = ?";
// The status check and the change are one statement: two completions racing finish one job once.
constexpr const char* kCompleteJob =
    "UPDATE printing_job SET status = ?, message = ?, completed_at = ?, updated_at = ?, version = version + 1 "
    "WHERE id = ? AND company_id = ? AND status = 'CREATED'";
constexpr const char* kRecentFailures =
    "SELECT COUNT(*), MAX(id) FROM printing_job WHERE company_id = ? AND user_id = ? AND status = 'FAILED' AND "
    "created_at >= ?";
// The printer's stored host is what gets masked in the completion message, including when it is a
// name rather than an address.
constexpr const char* kSelectPrinterHost = "SELECT host FROM printing_printer WHERE id = ? AND company_id = ?";
// No company filter is needed here because the id comes from kRecentFailures, which is already
// limited to the caller's company.
constexpr const char* kSelectJobText = "SELECT title, message FROM printing_job WHERE id = ?";

json::value complete_job(RequestContext& ctx, const resource::Collection& jobs, const json::object& job,
                         const json::object& body);

// The log keeps why a delivery failed, never where the terminal was sent: the answers of a
// terminal's network ("refused" at this address and port) are not the server's to collect.
std::string without_peer_address(std::string message, const std::string& printer_host) {
  static const std::regex kAddress(R"((\[[0-9A-Fa-f:.]+\]|\b\d{1,3}(\.\d{1,3}){3}\b)(:\d{1,5}\b)?)");
  constexpr std::string_view kPlaceholder = "[stampante]";
  if (!printer_host.empty()) {
    // The search resumes after the inserted placeholder, so text in the placeholder itself is
    // never matched again. A host "printer.lan" in "printer.lan:9100 timed out" becomes
    // "[stampante]:9100", and the port regex below then cuts it to "[stampante]".
    for (auto at = message.find(printer_host); at != std::string::npos;
         at = message.find(printer_host, at + kPlaceholder.size()))
      message.replace(at, printer_host.size(), kPlaceholder);
    static const std::regex kPort(R"(\[stampante\]:\d{1,5}\b)");
    message = std::regex_replace(message, kPort, "[stampante]");
  }
  return std::regex_replace(message, kAddress, "[stampante]");
}

std::shared_ptr<resource::Collection> job_collection() {
  auto c = std::make_shared<resource::Collection>();
  c->path = "/printing/jobs";
  c->table = "printing_job";
  c->permission = "printing.job";
  c->app = "printing";
  c->model = "PrintJob";
  c->label_field = "title";
  auto stored = [](const char* name, FieldType type) {
    return Field::computed_from(name, name, type, std::string("printing_job.") + name);
  };
  c->fields = {stored("created_at", FieldType::kText), stored("printer_id", FieldType::kInteger),
               stored("printer_name", FieldType::kText), stored("kind", FieldType::kText),
               stored("title", FieldType::kText),        stored("source_app", FieldType::kText),
               stored("source_ref", FieldType::kText),   stored("copies", FieldType::kInteger),
               stored("status", FieldType::kText),       stored("message", FieldType::kText),
               stored("username", FieldType::kText),     stored("terminal_id", FieldType::kText)};
  // Index 3 is kind and index 8 is status, so the log can be filtered by print type and by
  // outcome; changing the order of the list above changes which fields these are.
  c->fields[3].filterable = c->fields[8].filterable = true;
  c->default_sort = {"-id"};  // newest first; the generic cap bounds the reply
  // Every field is computed from a stored column, and new jobs and completions come only through
  // create_job and the complete action.
  c->routes = {true, true, false, false, false, false};
  // Completing needs the right to print: only the creator completes, and the creator had it.
  const resource::Collection* self = c.get();
  c->actions = {{"complete", "printing.job.create",
                 [self](RequestContext& ctx, const json::object& job, const json::object& body) {
                   return complete_job(ctx, *self, job, body);
                 }}};
  return c;
}

std::string checked_member(const json::object& body, const char* name) {
  // checked_text applies the kMaxText limit and keeps surrounding spaces as sent.
  return body::checked_text(body, name, {.max = kMaxText, .trim = false});
}

http::Response create_job(RequestContext& ctx, const resource::Collection& jobs) {
  const auto& body = ctx.body();
  std::string kind = checked_member(body, "kind");
  if (kind != "PDF" && kind != "LABEL") throw ApiError::validation("kind", "Il tipo di stampa deve essere PDF o LABEL.");
  std::int64_t copies = 1;
  if (auto* c = body.if_contains("copies"); c && !c->is_null()) {
    if (!c->is_int64() || c->as_int64() < 1 || c->as_int64() > kMaxCopies)
      throw ApiError::validation("copies", "Le copie vanno da 1 a " + std::to_string(kMaxCopies) + ".");
    copies = c->as_int64();
  }
  std::string printer_name = checked_member(body, "printer_name");
  db::Param printer_id = db::Null{};
  auto* pid = body.if_contains("printer_id");
  // A printer id is optional. When given, it must name a printer of the caller's company, whether
  // active or not, and its nome fills in a missing printer_name.
  if (pid && !pid->is_null()) {
    if (!pid->is_int64()) throw ApiError::validation("printer_id", "La stampante si indica con il suo id.");
    auto p = ctx.db().query(kSelectPrinter, {pid->as_int64(), ctx.company_id()});
    if (p.empty()) throw ApiError::validation("printer_id", "La stampante indicata non esiste.");
    if (printer_name.empty()) printer_name = p.first().text(0);
    printer_id = pid->as_int64();
  }
  // A job always records a printer name, either sent by the client or taken from the printer row.
  if (printer_name.empty()) throw ApiError::validation("printer_name", "Indicare la stampante.");
  std::string title = checked_member(body, "title"), app = checked_member(body, "source_app"),
              ref = checked_member(body, "source_ref");

  // The insert, the audit entry and the announcement run inside one ctx.write call, and the reply
  // is the record read back through the collection, so it has the same shape as a GET.
  auto record = ctx.write([&] {
    std::string now = now_utc_iso();
    auto r = ctx.db().query(kInsertJob, {ctx.company_id(), printer_id, printer_name, kind, title, app, ref, copies,
                                         std::string(kCreated), ctx.user().id, ctx.user().username, ctx.terminal(),
                                         now, now});
    std::int64_t id = r.first().integer(0);
    AuditEntry e{"PRINT", "printing", "PrintJob", id, title};
    e.to_state = kCreated;
    // Each change starts from null because the job did not exist before; the audit entry moves it
    // into the CREATED state.
    record_change(e, "printer_name", nullptr, json::value(printer_name));
    record_change(e, "kind", nullptr, json::value(kind));
    record_change(e, "copies", nullptr, json::value(copies));
    record_change(e, "source_app", nullptr, json::value(app));
    record_change(e, "source_ref", nullptr, json::value(ref));
    ctx.audit(e);
    ctx.announce("/printing/jobs/" + std::to_string(id));
    return *resource::find_record(ctx, jobs, id);
  });
  return json_reply(std::move(record), 201);
}

// The terminal's report of a delivery, once: CREATED becomes SENT or FAILED.
json::value complete_job(RequestContext& ctx, const resource::Collection& jobs, const json::object& job,
                         const json::object& body) {
  std::int64_t id = job.at("id").as_int64();
  auto* ok = body.if_contains("ok");
  if (!ok || !ok->is_bool()) throw ApiError::validation("ok", "Indicare l'esito (\"ok\": vero o falso).");
  std::string message;
  if (auto* m = body.if_contains("message"); m && m->is_string()) message = std::string(m->as_string());
  // The cut is in bytes, so it can fall inside a UTF-8 character. The loop drops trailing
  // continuation bytes (10xxxxxx), then the lead byte before them. For example, a three-byte
  // character cut after two bytes loses both, and a multibyte character that ends exactly at the
  // cut is dropped as well.
  if (message.size() > kMaxMessage) {
    message.resize(kMaxMessage);
    while (!message.empty() && (static_cast<unsigned char>(message.back()) & 0xc0) == 0x80) message.pop_back();
    if (!message.empty() && static_cast<unsigned char>(message.back()) >= 0xc0) message.pop_back();
  }
  std::string status = ok->as_bool() ? "SENT" : "FAILED";
  std::string printer_host;
  // A job created without a printer id keeps printer_host empty, and then only the generic address
  // pattern is applied.
  if (auto* printer = job.if_contains("printer_id"); printer && printer->is_int64()) {
    auto h = ctx.db().query(kSelectPrinterHost, {printer->as_int64(), ctx.company_id()});
    if (!h.empty() && !h.first().is_null(0)) printer_host = h.first().text(0);
  }
  message = without_peer_address(std::move(message), printer_host);

  auto owner = ctx.db().query(kSelectOwner, {id, ctx.company_id()});
  // Another user's job is not there for the caller: its existence is not theirs to learn.
  if (owner.empty() || owner.first().opt_integer(0) != ctx.user().id) throw ApiError::not_found("Lavoro di stampa non trovato.");
  std::string now = now_utc_iso();
  auto r = ctx.db().query(kCompleteJob, {status, message, now, now, id, ctx.company_id()});
  // No row changed means the status was no longer CREATED. The status quoted is the one read
  // before the UPDATE, which for two completions racing each other can still be CREATED.
  if (r.affected == 0)
    throw ApiError::conflict("Il lavoro di stampa è già stato chiuso con l'esito " + owner.first().text(1) + ".");
  AuditEntry e{"PRINT", "printing", "PrintJob", id, owner.first().text(2)};
  e.from_state = kCreated;
  e.to_state = status;
  record_change(e, "message", nullptr, json::value(message));
  ctx.audit(e);
  return *resource::find_record(ctx, jobs, id);
}

void failed_print_alerts(RequestContext& ctx, std::vector<Alert>& out) {
  // Users who may not create print jobs get no alert, since they cannot have jobs of their own to
  // complete.
  if (!ctx.can("printing.job.create")) return;
  auto r = ctx.db().query(kRecentFailures,
                          {ctx.company_id(), ctx.user().id, utc_iso(now_unix_millis() - kAlertWindowMillis)});
  std::int64_t n = r.first().integer(0);
  if (n == 0) return;
  // MAX(id) gives the newest failed job, since ids grow with each insert, and its title and
  // message are quoted. The message has already had its addresses masked when stored.
  auto last = ctx.db().query(kSelectJobText, {r.first().integer(1)});
  std::string detail = n == 1 ? "Una stampa non è riuscita nelle ultime 24 ore"
                              : std::to_string(n) + " stampe non sono riuscite nelle ultime 24 ore";
  detail += ": l'ultima è \"" + last.first().text(0) + "\" (" + last.first().text(1) + ").";
  // The alert links to the newest failed job by its id.
  out.push_back({"warning", "Stampe non riuscite", detail, "printing", "job", r.first().integer(1)});
}

}  // namespace

void register_job_routes(Router& router, Services& services) {
  auto jobs = job_collection();
  resource::register_collection(router, jobs);
  // This route is added next to the generic collection routes. It is the only way to create a job,
  // and it requires the same permission code as the complete action.
  router.add("POST", "/printing/jobs", Access::permission_code("printing.job.create"),
             [jobs](RequestContext& ctx) { return create_job(ctx, *jobs); });
  services.alerts.add("printing.failed_jobs", failed_print_alerts);
}

}  // namespace keldra::printing
