// Document records and their files: the list with its filters and expiry, upload, download and
// deletion, and the archiver that keeps printed PDFs among a record's documents. A record's
// documents are seen by whoever may read the record.
#include "modules/documenti/documents.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/log.hpp"
#include "core/services.hpp"
#include "http/multipart.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "request/context.hpp"
#include "resource/list.hpp"

namespace keldra::documents {
namespace {

namespace json = boost::json;

// Page size of the list when the client sends no limit; kMaxLimit caps what a client may ask for.
constexpr std::int64_t kDefaultLimit = 300;
constexpr std::int64_t kMaxLimit = 1000;
// Room for the form's other fields and the multipart framing around the file.
constexpr std::size_t kFormOverhead = 256 * 1024;
// Longest text a form field may hold after trimming, in bytes.
constexpr std::size_t kMaxTextField = 500;

// Formats accepted for upload: documents, images, sheets, drawings, signed and mail files.
const std::vector<std::string>& extensions() {
  // Compared with the lowercased extension after the last dot. The entities endpoint also sends
  // this list to clients.
  static const std::vector<std::string> list = {"pdf", "p7m",  "jpg", "jpeg", "png",  "gif", "webp", "tif",  "tiff",
                                                "txt", "csv",  "xml", "doc",  "docx", "xls", "xlsx", "odt",  "ods",
                                                "ppt", "pptx", "zip", "eml",  "msg",  "dwg", "dxf",  "step", "stp"};
  return list;
}

std::string extension_of(const std::string& name) {
  // Only the last dot counts: "plan.tar.gz" gives "gz". A name without a dot gives "", which no
  // allowed format matches.
  auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::string content_type_for(const std::string& ext) {
  // Only these types are named. Every other allowed format, such as docx or dwg, is served as
  // application/octet-stream.
  static const std::vector<std::pair<std::string, std::string>> types = {
      {"pdf", "application/pdf"}, {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},    {"png", "image/png"},
      {"gif", "image/gif"},       {"webp", "image/webp"}, {"tif", "image/tiff"},     {"tiff", "image/tiff"},
      {"txt", "text/plain"},      {"csv", "text/csv"},    {"xml", "application/xml"}};
  for (const auto& [e, t] : types)
    if (e == ext) return t;
  return "application/octet-stream";
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
  // The year is counted from March, so February's leap day falls at its end. Worked for
  // 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080; 4 × 146097 + 135080 = 719468,
  // and subtracting 719468 gives 0.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<std::int64_t> day_number(std::string_view date) {
  // Only the exact form YYYY-MM-DD is accepted, with a digit in every position other than the two
  // dashes.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(date[i]))) return std::nullopt;
  int y = std::stoi(std::string(date.substr(0, 4)));
  unsigned m = std::stoul(std::string(date.substr(5, 2))), d = std::stoul(std::string(date.substr(8, 2)));
  if (m < 1 || m > 12 || d < 1) return std::nullopt;
  static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // February allows the 29th only in leap years: "2024-02-29" is accepted, while "2023-02-29" and
  // "2100-02-29" are not.
  if (d > kDays[m - 1] || (m == 2 && d == 29 && !leap)) return std::nullopt;
  return days_from_civil(y, m, d);
}

std::string civil_from_days(std::int64_t z) {
  // The inverse of days_from_civil: z 0 gives "1970-01-01", and a negative z gives a date before
  // it.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // Months are counted from March (mp 0), so mp 10 and 11 are January and February of the next
  // year, hence the increment.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return buf;
}

// Today's local date as a day number; expiry counts and windows are measured from it.
std::int64_t today() { return *day_number(local_date(now_unix_millis())); }

// The column order is relied on: list reads id as column 0 and created_at as column 12 for its
// cursor. The trailing space lets a WHERE clause follow directly.
constexpr const char* kSelect =
    "SELECT d.id, d.titolo, d.descrizione, d.tags, d.file_name, d.file_size, d.categoria_id, "
    "COALESCE(k.codice, '') AS categoria_codice, d.numero_documento, d.data_documento, d.data_scadenza, "
    "d.uploaded_by_name, d.created_at, d.cartella, d.entity_type, d.entity_id, d.storage, d.file_key, "
    "d.content_type "
    "FROM documenti_documento d LEFT JOIN documenti_categoria k ON k.id = d.categoria_id ";

// reply is what clients see. The storage, key and content type stay on the server for download and
// deletion.
struct Stored {
  json::object reply;
  std::string storage, file_key, content_type;
};

Stored read_row(const db::Row& r, const std::string& current_store) {
  Stored s;
  json::object& o = s.reply;
  o["id"] = r.integer("id");
  o["titolo"] = r.text("titolo");
  o["descrizione"] = r.text("descrizione");
  o["tags"] = r.text("tags");
  o["file_name"] = r.text("file_name");
  o["file_size"] = r.integer("file_size");
  o["categoria_id"] = r.is_null("categoria_id") ? json::value(nullptr) : json::value(r.integer("categoria_id"));
  o["categoria_codice"] = r.text("categoria_codice");
  o["numero_documento"] = r.text("numero_documento");
  o["data_documento"] = r.is_null("data_documento") ? json::value(nullptr) : json::value(r.text("data_documento"));
  o["data_scadenza"] = r.is_null("data_scadenza") ? json::value(nullptr) : json::value(r.text("data_scadenza"));
  o["days_to_expiry"] = nullptr;
  // days_to_expiry is the due day minus today. A document due on the 10th shows 5 on the 5th, 0 on
  // the day and -2 on the 12th. A date that does not parse leaves it null.
  if (!r.is_null("data_scadenza"))
    if (auto day = day_number(r.text("data_scadenza"))) o["days_to_expiry"] = *day - today();
  o["uploaded_by_name"] = r.text("uploaded_by_name");
  o["created_at"] = r.text("created_at");
  s.storage = r.text("storage");
  s.file_key = r.text("file_key");
  s.content_type = r.text("content_type");
  // Files kept outside the current store have not been placed yet: the archive shows them apart.
  o["cartella"] = s.storage == current_store && !r.text("cartella").empty() ? json::value(r.text("cartella"))
                                                                            : json::value(nullptr);
  // General documents have no entity fields in the reply at all.
  if (!r.is_null("entity_type")) {
    o["entity_type"] = r.text("entity_type");
    o["entity_id"] = r.integer("entity_id");
  }
  return s;
}

// Opens the store of the current configuration only to read its id.
std::string current_store_id(Services& services) { return open_store(services, current_config(services))->id(); }

// Who may see, add or remove documents of a record: whoever may read the record; general
// documents need the documents' own read permission.
void require_entity_access(RequestContext& ctx, const std::string& entity_type) {
  if (entity_type.empty()) {
    if (!ctx.can("documenti.documento.read"))
      throw ApiError::forbidden("Permesso negato: serve documenti.documento.read.");
    return;
  }
  const DocumentEntity* e = ctx.services().document_entities.find(entity_type);
  // An unknown type is a validation error; a known one needs the permission named when it was
  // registered.
  if (!e) throw ApiError::validation("entity_type", "Tipo di oggetto sconosciuto: \"" + entity_type + "\".");
  if (!ctx.can(e->permission)) throw ApiError::forbidden("Permesso negato: serve " + e->permission + ".");
}

// One document of the caller's company that the caller may see; 404 otherwise.
Stored load(RequestContext& ctx, std::int64_t id) {
  auto r = ctx.db().query(std::string(kSelect) + "WHERE d.id = ? AND d.company_id = ?", {id, ctx.company_id()});
  if (r.empty()) throw ApiError::not_found("Documento non trovato.");
  Stored s = read_row(r.first(), current_store_id(ctx.services()));
  const auto* type = s.reply.if_contains("entity_type");
  std::string entity_type = type ? std::string(type->as_string()) : std::string();
  const DocumentEntity* e = entity_type.empty() ? nullptr : ctx.services().document_entities.find(entity_type);
  // A document the caller may not see gets the same 404 as one that does not exist.
  bool visible = entity_type.empty() ? ctx.can("documenti.documento.read") : (e && ctx.can(e->permission));
  if (!visible) throw ApiError::not_found("Documento non trovato.");
  return s;
}

// The whole archive as the caller may see it, by the rule `load` applies to one document: general
// documents with the documents' permission, and those of the records the caller may read. A
// condition to append, its values added to `params`.
std::string readable_kinds(RequestContext& ctx, db::Params& params) {
  // Worked: with the general read permission and one readable registered type, the condition is "
  // AND (d.entity_type IS NULL OR d.entity_type IN (?))", with that type added to params. Callers
  // append it after their own placeholders so the values line up.
  std::string kinds;
  for (const auto& e : ctx.services().document_entities.all()) {
    if (!ctx.can(e.permission)) continue;
    kinds += kinds.empty() ? "?" : ", ?";
    params.emplace_back(e.type);
  }
  std::string any = ctx.can("documenti.documento.read") ? "d.entity_type IS NULL" : "";
  if (!kinds.empty()) any += (any.empty() ? "" : " OR ") + std::string("d.entity_type IN (") + kinds + ")";
  // With neither kind of permission the condition matches nothing.
  return any.empty() ? " AND 1 = 0" : " AND (" + any + ")";
}

// Expired documents and those expiring within a month, by the same count of days the archive
// shows beside each of them, among the documents the caller may see there: a certificate shown
// expired on an asset's page is counted on the home of whoever reads that asset.
void expiry_alerts(RequestContext& ctx, std::vector<Alert>& out) {
  constexpr std::int64_t kSoonDays = 30;
  // The bounds are today and today plus 30, as YYYY-MM-DD. Expired means strictly before today, so
  // a document due today counts as expiring soon. The company value belongs to the WHERE, and
  // readable_kinds adds its values after it.
  db::Params params{civil_from_days(today()), civil_from_days(today() + kSoonDays), ctx.company_id()};
  std::string sql =
      "SELECT COALESCE(SUM(CASE WHEN d.data_scadenza < ? THEN 1 ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN d.data_scadenza <= ? THEN 1 ELSE 0 END), 0) "
      "FROM documenti_documento d WHERE d.company_id = ? AND d.data_scadenza IS NOT NULL";
  sql += readable_kinds(ctx, params);
  auto r = ctx.db().query(sql, params);
  // The second sum includes the expired documents, so they are subtracted: sums of 1 and 3 give
  // one expired and two expiring soon.
  std::int64_t expired = r.first().integer(0), soon = r.first().integer(1) - expired;
  if (expired > 0)
    out.push_back({"danger", "Documenti scaduti",
                   expired == 1 ? "Un documento dell'archivio è scaduto."
                                : std::to_string(expired) + " documenti dell'archivio sono scaduti.",
                   "documenti"});
  if (soon > 0)
    out.push_back({"warning", "Documenti in scadenza",
                   soon == 1
                       ? "Un documento scade entro " + std::to_string(kSoonDays) + " giorni."
                       : std::to_string(soon) + " documenti scadono entro " + std::to_string(kSoonDays) + " giorni.",
                   "documenti"});
}

http::Response list(RequestContext& ctx) {
  Services& services = ctx.services();
  std::string where = "WHERE d.company_id = ?";
  db::Params params{ctx.company_id()};
  auto entity_type = ctx.query("entity_type");
  auto entity_id = ctx.query_int("entity_id");
  // Filtering by one type checks access to that type only. Without a type, the general read
  // permission is required and the rows are limited to the kinds the caller may read.
  if (entity_type) {
    require_entity_access(ctx, *entity_type);
    where += " AND d.entity_type = ?";
    params.emplace_back(*entity_type);
  } else {
    if (!ctx.can("documenti.documento.read"))
      throw ApiError::forbidden("Permesso negato: serve documenti.documento.read.");
    where += readable_kinds(ctx, params);
  }
  if (entity_id) {
    where += " AND d.entity_id = ?";
    params.emplace_back(*entity_id);
  }
  if (auto q = ctx.query("q")) {
    // Both the pattern and the columns are lowercased, so the search ignores case.
    std::string like = "%" + *q + "%";
    std::transform(like.begin(), like.end(), like.begin(), [](unsigned char c) { return std::tolower(c); });
    where +=
        " AND (LOWER(d.titolo) LIKE ? OR LOWER(d.file_name) LIKE ? OR LOWER(d.numero_documento) LIKE ? OR "
        "LOWER(d.tags) LIKE ?)";
    for (int i = 0; i < 4; ++i) params.emplace_back(like);
  }
  if (auto cat = ctx.query_int("categoria_id")) {
    where += " AND d.categoria_id = ?";
    params.emplace_back(*cat);
  }
  // Keeps documents due up to today plus the given days, including those already expired; 0 keeps
  // those due by today.
  if (auto within = ctx.query_int("expiring_within_days")) {
    if (*within < 0 || *within > 36500)
      throw ApiError::validation("expiring_within_days", "Numero di giorni non valido.");
    where += " AND d.data_scadenza IS NOT NULL AND d.data_scadenza <= ?";
    params.emplace_back(civil_from_days(today() + *within));
  }
  std::int64_t limit = ctx.query_int("limit").value_or(kDefaultLimit);
  if (limit < 1 || limit > kMaxLimit)
    throw ApiError::validation("limit", "Il limite va da 1 a " + std::to_string(kMaxLimit) + ".");
  // Pages as every list has them: newest first, resumed after the last row sent.
  std::string sql = std::string(kSelect) + where;
  // The cursor conditions go only to the page query; params stays without them for the total count
  // below.
  db::Params page_params = params;
  auto cursor = ctx.query("cursor");
  if (cursor) {
    auto after = resource::decode_cursor(*cursor, 2);
    if (!after[0]) throw ApiError::validation("cursor", "Cursore di pagina non valido: ricaricare l'elenco.");
    std::int64_t last_id = 0;
    try {
      last_id = std::stoll(*after[1]);
    } catch (const std::exception&) {
      throw ApiError::validation("cursor", "Cursore di pagina non valido: ricaricare l'elenco.");
    }
    // Resumes after the last row sent in created_at DESC, id DESC order: rows with an earlier
    // time, or with the same time and a smaller id.
    sql += " AND d.created_at <= ? AND (d.created_at < ? OR d.id < ?)";
    page_params.emplace_back(*after[0]);
    page_params.emplace_back(*after[0]);
    page_params.emplace_back(last_id);
  }
  // Written into the statement, as the lists of records do: a bound limit has PostgreSQL plan
  // every execution of the prepared statement afresh.
  sql += " ORDER BY d.created_at DESC, d.id DESC LIMIT " + std::to_string(limit + 1);
  auto rows = ctx.db().query(sql, page_params);
  // One row beyond the limit is fetched to tell whether another page exists; that row is not sent.
  auto shown = std::min(rows.rows.size(), static_cast<std::size_t>(limit));
  bool more = rows.rows.size() > shown;
  std::string current = current_store_id(services);
  json::array out;
  for (std::size_t i = 0; i < shown; ++i) out.push_back(read_row(rows.rows[i], current).reply);
  http::Response res = json_reply(std::move(out));
  if (more) {
    const db::Row& last = rows.rows[shown - 1];
    // The cursor holds the created_at and id of the last row sent.
    std::string next = resource::encode_cursor({last.text(12), std::to_string(last.integer(0))});
    res.headers.emplace_back("X-Next-Cursor", next);
    res.headers.emplace_back("Link", resource::next_link(ctx, next));
  }
  // A single complete page is its own total. Otherwise the count runs only when asked for, over
  // the filters without the cursor.
  if (!cursor && !more) {
    res.headers.emplace_back("X-Total-Count", std::to_string(shown));
  } else if (ctx.query_flag("count")) {
    auto n = ctx.db().query("SELECT COUNT(*) FROM documenti_documento d " + where, params);
    res.headers.emplace_back("X-Total-Count", std::to_string(n.first().integer(0)));
  }
  return res;
}

std::string field_text(const std::vector<http::FormPart>& parts, const char* name) {
  for (const auto& p : parts)
    if (p.name == name && p.filename.empty()) {
      std::string v(p.data);
      while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.pop_back();
      while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.erase(0, 1);
      if (v.size() > kMaxTextField)
        throw ApiError::validation(name, std::string("Il campo \"") + name + "\" è troppo lungo.");
      return v;
    }
  return {};
}

std::optional<std::int64_t> field_id(const std::vector<http::FormPart>& parts, const char* name) {
  std::string v = field_text(parts, name);
  if (v.empty()) return std::nullopt;
  // Accepts up to 18 digits with no sign, so the value always fits in int64 and stoll cannot
  // overflow.
  if (v.size() > 18 || !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }))
    throw ApiError::validation(name, std::string("Il campo \"") + name + "\" deve essere un numero.");
  return std::stoll(v);
}

json::value date_field(const std::vector<http::FormPart>& parts, const char* name) {
  std::string v = field_text(parts, name);
  // An empty field is null; a filled one must be a real date by day_number.
  if (v.empty()) return nullptr;
  if (!day_number(v)) throw ApiError::validation(name, "Data non valida (AAAA-MM-GG): \"" + v + "\".");
  return json::value(v);
}

http::Response upload(RequestContext& ctx) {
  auto parts = http::parse_multipart(ctx.request());
  const http::FormPart* file = nullptr;
  // When several parts qualify, the last one is used.
  for (const auto& p : parts)
    if (p.name == "file" && !p.filename.empty()) file = &p;
  if (!file) throw ApiError::validation("file", "Manca il file da caricare.");
  if (file->data.size() > upload_limit())
    throw ApiError(413, "payload_too_large",
                   "Il file supera il limite di " + std::to_string(upload_limit() / (1024 * 1024)) + " MB.");
  std::string name = files::safe_base_name(file->filename);
  std::string ext = extension_of(name);
  const auto& allowed = extensions();
  if (std::find(allowed.begin(), allowed.end(), ext) == allowed.end())
    throw ApiError::validation("file", "Formato non ammesso: \"" + name + "\".");

  json::object values;
  std::string entity_type = field_text(parts, "entity_type");
  auto entity_id = field_id(parts, "entity_id");
  // True when exactly one of the two is given.
  if (entity_type.empty() != !entity_id)
    throw ApiError::validation("entity_id", "Tipo e identificativo dell'oggetto vanno indicati insieme.");
  // Without a type this needs the general read permission; with a type, that type's permission.
  require_entity_access(ctx, entity_type);
  if (!entity_type.empty()) {
    const DocumentEntity* e = ctx.services().document_entities.find(entity_type);
    // The entity is known here, since require_entity_access would have thrown otherwise. A record
    // its path lookup cannot find gets a 404.
    if (!e->path(ctx, *entity_id)) throw ApiError::not_found("Oggetto non trovato.");
    values["entity_type"] = entity_type;
    values["entity_id"] = *entity_id;
  }
  std::string title = field_text(parts, "titolo");
  // An empty title takes the file's name.
  values["titolo"] = title.empty() ? name : title;
  values["descrizione"] = field_text(parts, "descrizione");
  values["tags"] = field_text(parts, "tags");
  values["numero_documento"] = field_text(parts, "numero_documento");
  values["data_documento"] = date_field(parts, "data_documento");
  values["data_scadenza"] = date_field(parts, "data_scadenza");
  if (auto cat = field_id(parts, "categoria_id")) {
    auto r =
        ctx.db().query("SELECT id FROM documenti_categoria WHERE id = ? AND company_id = ?", {*cat, ctx.company_id()});
    if (r.empty()) throw ApiError::validation("categoria_id", "Categoria inesistente.");
    values["categoria_id"] = *cat;
  }
  return json_reply(store_document(ctx, std::move(values), name, file->data), 201);
}

http::Response download(RequestContext& ctx) {
  // load applies the same visibility rule as the list.
  Stored s = load(ctx, ctx.id_param());
  std::string bytes;
  try {
    // The file is read from the store recorded on the document, which may differ from the current
    // store.
    bytes = store_for(ctx.services(), s.storage)->get(s.file_key);
  } catch (const files::StoreError& e) {
    throw ApiError(502, "storage_error", e.what());
  }
  std::string name(s.reply.at("file_name").as_string());
  // Each download is audited as an export, after the file has been read.
  ctx.write([&] {
    AuditEntry e{"EXPORT", "documenti", "Documento", s.reply.at("id").as_int64(),
                 std::string(s.reply.at("titolo").as_string())};
    e.changes["file_name"] = name;
    ctx.audit(e);
  });
  return file_reply(std::move(bytes), s.content_type, name);
}

http::Response remove(RequestContext& ctx) {
  std::int64_t id = ctx.id_param();
  Stored s = load(ctx, id);
  bool purge = ctx.query_flag("purge_file");
  // The file goes first: a store that cannot remove it fails the request and keeps the record, so
  // that the purge can be tried again (a file already gone is no failure then).
  if (purge) {
    try {
      store_for(ctx.services(), s.storage)->remove(s.file_key);
    } catch (const files::StoreError& e) {
      throw ApiError(502, "storage_error",
                     std::string("Il file non è stato eliminato dall'archivio e l'allegato resta: ") + e.what());
    }
  }
  ctx.write([&] {
    // Without purge_file the record is deleted but the file stays in its store.
    ctx.db().query("DELETE FROM documenti_documento WHERE id = ? AND company_id = ?", {id, ctx.company_id()});
    AuditEntry e{"DELETE", "documenti", "Documento", id, std::string(s.reply.at("titolo").as_string())};
    // Every field of the reply is recorded as going to null, so the history keeps what was
    // deleted.
    for (const auto& [k, v] : s.reply) record_change(e, k, v, nullptr);
    e.changes["purge_file"] = purge;
    ctx.audit(e);
    ctx.announce("/documenti/documenti/" + std::to_string(id));
  });
  return no_content();
}

// "Marco Rossi", or the user name when the person has none.
std::string display_name(RequestContext& ctx) {
  auto u = ctx.db().query("SELECT first_name, last_name FROM users WHERE id = ?", {ctx.user().id});
  if (u.empty()) return ctx.user().username;
  std::string first = u.first().text(0), last = u.first().text(1);
  // When only one of the two names is set, it is used alone; when neither is, the username is
  // used.
  std::string full = first.empty() || last.empty() ? first + last : first + " " + last;
  return full.empty() ? ctx.user().username : full;
}

json::value entities(RequestContext& ctx) {
  json::array list;
  for (const auto& e : ctx.services().document_entities.all())
    list.push_back(json::array{json::value(e.type), json::value(e.label)});
  json::array ext;
  for (const auto& x : extensions()) ext.push_back(json::value(x));
  return json::object{{"entities", std::move(list)}, {"extensions", std::move(ext)}};
}

}  // namespace

// The demo uses this to set due dates; a negative count gives a date in the past.
std::string date_in_days(std::int64_t days) { return civil_from_days(today() + days); }

Placement place(RequestContext& ctx, const PlacementInput& in) {
  // A category code is made safe for use as a path part; when there is none, "DOC" is used.
  std::string category = in.category_code.empty() ? "DOC" : files::safe_base_name(in.category_code, "DOC");
  // A date such as "2026-03-05" becomes "20260305"; a shorter text gives no day.
  std::string day = in.date.size() >= 10 ? in.date.substr(0, 4) + in.date.substr(5, 2) + in.date.substr(8, 2) : "";
  const DocumentEntity* e = in.entity_type.empty() ? nullptr : ctx.services().document_entities.find(in.entity_type);
  std::optional<std::vector<std::string>> path;
  if (e && in.entity_id) path = e->path(ctx, *in.entity_id);
  Placement p;
  std::string ident;
  // When the record is found, the folder is the entity's area and folder followed by each part of
  // the record's path, and the last part also goes into the file name. Otherwise the document goes
  // under the general administration folder for its year, or "0000" when there is no date.
  if (path && !path->empty()) {
    p.folder = e->area + "/" + e->folder;
    // A number keeps all of itself: "QT-2026.0009/R1" is one folder, not "R1" under another.
    for (const auto& part : *path) p.folder += "/" + files::safe_part(part);
    ident = files::safe_part(path->back(), "");
  } else {
    p.folder = "Amministrazione/Generale/" + (in.date.size() >= 4 ? in.date.substr(0, 4) : std::string("0000"));
  }
  p.folder = files::safe_folder(p.folder + "/" + category);
  // Worked: category CERT, last path part A1, date 2026-03-05 and "report.pdf" give
  // "CERT_A1_20260305_report.pdf", assuming the safe_ helpers leave each part unchanged.
  std::string prefix = category + "_" + (ident.empty() ? "" : ident + "_") + (day.empty() ? "" : day + "_");
  p.file_name = files::safe_base_name(prefix + in.original_name);
  // The store path is the company's folder plus the placement. The record keeps the folder without
  // the company part as cartella.
  p.store_folder = company_folder(ctx.company_id()) + "/" + p.folder;
  return p;
}

json::object store_document(RequestContext& ctx, json::object values, const std::string& file_name,
                            std::string_view bytes) {
  Services& services = ctx.services();
  // Lookups into values: text gives "" for a missing or non-string key, id_of gives nullopt for a
  // missing or non-integer one, and the _or_null forms turn those into SQL NULL.
  auto text = [&](const char* k) {
    const auto* v = values.if_contains(k);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
  };
  auto text_or_null = [&](const char* k) -> db::Param {
    std::string t = text(k);
    return t.empty() ? db::Param(db::Null{}) : db::Param(t);
  };
  auto id_of = [&](const char* k) -> std::optional<std::int64_t> {
    const auto* v = values.if_contains(k);
    return v && v->is_int64() ? std::optional<std::int64_t>(v->as_int64()) : std::nullopt;
  };
  auto id_or_null = [](std::optional<std::int64_t> v) { return v ? db::Param(*v) : db::Param(db::Null{}); };

  // The configuration is read once, so the file goes to the same store whose id the record then
  // keeps.
  StorageConfig config = current_config(services);
  std::shared_ptr<files::FileStore> store = open_store(services, config);
  std::optional<std::int64_t> category_id = id_of("categoria_id"), entity_id = id_of("entity_id");
  std::string category;
  if (category_id) {
    // The category code names the folder. An id that matches no row leaves it empty, and the
    // placement uses DOC.
    auto r = ctx.db().query("SELECT codice FROM documenti_categoria WHERE id = ?", {*category_id});
    if (!r.empty()) category = r.first().text(0);
  }
  std::string created_at = now_utc_iso();
  // Without a document date, the folder and file name use the upload day.
  std::string date = text("data_documento").empty() ? created_at.substr(0, 10) : text("data_documento");
  std::string entity_type = text("entity_type");
  Placement p = place(ctx, {entity_type, entity_id, category, date, file_name});
  std::string key;
  try {
    // The file is stored before any record is written. A failure here leaves nothing behind and
    // gets a 502.
    key = store->put(p.store_folder, p.file_name, bytes);
  } catch (const files::StoreError& e) {
    throw ApiError(502, "storage_error", std::string("Archiviazione del file non riuscita: ") + e.what());
  }
  // The record and its file stand or fall together, also when this runs inside a larger write
  // (an archived print) that fails after this part.
  return ctx.write([&] {
    // The store and key are captured by value, so the callback does not depend on this frame. A
    // removal that fails is only logged, not rethrown.
    ctx.if_not_written([store, key] {
      try {
        store->remove(key);
      } catch (const std::exception& e) {
        log::warn(std::string("documents: stored file left behind after a failed write: ") + e.what());
      }
    });
    remember_store(ctx.db(), services, config, false);
    auto r = ctx.db().query(
        "INSERT INTO documenti_documento (company_id, titolo, descrizione, tags, categoria_id, numero_documento, "
        "data_documento, data_scadenza, entity_type, entity_id, file_name, file_size, sha256, content_type, storage, "
        "file_key, cartella, uploaded_by, uploaded_by_name, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
        {ctx.company_id(),
         text("titolo").empty() ? file_name : text("titolo"),
         text("descrizione"),
         text("tags"),
         id_or_null(category_id),
         text("numero_documento"),
         text_or_null("data_documento"),
         text_or_null("data_scadenza"),
         entity_type.empty() ? db::Param(db::Null{}) : db::Param(entity_type),
         id_or_null(entity_id),
         file_name,
         static_cast<std::int64_t>(bytes.size()),
         crypto::sha256_hex(bytes),
         content_type_for(extension_of(file_name)),
         store->id(),
         key,
         p.folder,
         ctx.user().id,
         display_name(ctx),
         created_at});
    std::int64_t id = r.first().integer(0);
    // The new row is read back through kSelect so the reply has the same shape as a list entry.
    auto row = ctx.db().query(std::string(kSelect) + "WHERE d.id = ?", {id});
    json::object doc = read_row(row.first(), store->id()).reply;
    AuditEntry e{"CREATE", "documenti", "Documento", id, std::string(doc.at("titolo").as_string())};
    // The record's history shows its documents.
    if (!entity_type.empty()) {
      const DocumentEntity* ent = services.document_entities.find(entity_type);
      // The parent model is the entity's folder when the type is registered, and the raw type
      // otherwise.
      e.parent_model = ent ? ent->folder : entity_type;
      e.parent_id = entity_id;
    }
    // Every field of the reply is recorded as set from null.
    for (const auto& [k, v] : doc) record_change(e, k, nullptr, v);
    ctx.audit(e);
    ctx.announce("/documenti/documenti/" + std::to_string(id));
    return doc;
  });
}

void register_document_routes(Router& router, Services& services) {
  // The expiry counts join the alerts under this key.
  services.alerts.add("documents.expiry", expiry_alerts);
  router.add("GET", "/documenti/entities", Access::signed_in(),
             [](RequestContext& ctx) { return json_reply(entities(ctx)); });
  // Visibility follows each record's read permission, checked in the handlers.
  router.add("GET", "/documenti/documenti", Access::signed_in(), list);
  Route& upload_route =
      router.add("POST", "/documenti/documenti", Access::permission_code("documenti.documento.create"), upload,
                 upload_limit() + kFormOverhead);
  upload_route.offload = true;
  upload_route.body_to_file = true;  // received into a temporary file, never whole in memory
  // Downloads and deletions are offloaded like uploads. Deletion needs its own permission, while a
  // download needs only a signed-in user, with visibility checked by load.
  router.add("GET", "/documenti/documenti/{id}/download", Access::signed_in(), download).offload = true;
  router.add("DELETE", "/documenti/documenti/{id}", Access::permission_code("documenti.documento.delete"), remove)
      .offload = true;
}

void register_archiver(Services& services) {
  services.printables.set_archiver([](RequestContext& ctx, const ArchivedCopy& copy) {
    ArchiveOwner owner{copy.kind.kind, copy.record_id};
    // Some printables are archived under another record. When that record cannot be found, the
    // print is not archived and a 404 is thrown.
    if (copy.kind.archived_with) {
      auto other = copy.kind.archived_with(ctx, copy.record_id);
      if (!other) throw ApiError::not_found();
      owner = *other;
    }
    const DocumentEntity* e = ctx.services().document_entities.for_printable(owner.kind);
    if (!e) throw ApiError::validation("archive", "Questo tipo di documento non ha un archivio di allegati.");
    // Both the documents' create permission and the permission of the owning record's entity are
    // required.
    if (!ctx.can("documenti.documento.create"))
      throw ApiError::forbidden("Permesso negato: serve documenti.documento.create.");
    if (!ctx.can(e->permission)) throw ApiError::forbidden("Permesso negato: serve " + e->permission + ".");
    json::object values{{"entity_type", e->type},
                        {"entity_id", owner.id},
                        {"titolo", copy.title.empty() ? copy.file_name : copy.title},
                        {"descrizione", "PDF generato dal programma"},
                        {"tags", "pdf"},
                        {"data_documento", local_date(now_unix_millis())}};
    // A copy without a usable file name is stored as "documento.pdf".
    store_document(ctx, std::move(values), files::safe_base_name(copy.file_name, "documento.pdf"), copy.pdf);
  });
}

}  // namespace keldra::documents
