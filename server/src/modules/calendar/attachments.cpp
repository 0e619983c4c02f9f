// Files attached to events. They are stored in the document archive (same storage, same records)
// under an entity type the archive does not list: the archive opens a record's documents to
// whoever holds a permission code, while an event of a private calendar is the business of its
// owner and its invited people alone, so these files are reached only through the event.
#include <boost/json.hpp>

#include "core/api_error.hpp"
#include "core/audit.hpp"
#include "core/log.hpp"
#include "core/services.hpp"
#include "http/multipart.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/calendar/calendar.hpp"
#include "modules/documenti/documents.hpp"
#include "request/context.hpp"

namespace keldra::calendar {
namespace {

namespace json = boost::json;

void forget_after_commit(RequestContext& ctx, std::vector<std::pair<std::string, std::string>> stored_files);

// Room for the multipart framing around the file.
constexpr std::size_t kFormOverhead = 64 * 1024;

struct StoredFile {
  std::int64_t id = 0;
  std::string file_name, storage, file_key, content_type;
};

std::optional<StoredFile> stored(RequestContext& ctx, std::int64_t event_id, std::int64_t attachment_id) {
  auto r = ctx.db().query(
      "SELECT id, file_name, storage, file_key, content_type FROM documenti_documento "
      "WHERE id = ? AND company_id = ? AND entity_type = ? AND entity_id = ?",
      {attachment_id, ctx.company_id(), std::string(kAttachmentEntity), event_id});
  if (r.empty()) return std::nullopt;
  const db::Row& row = r.first();
  return StoredFile{row.integer(0), row.text("file_name"), row.text("storage"), row.text("file_key"),
                    row.text("content_type")};
}

http::Response upload(RequestContext& ctx) {
  std::int64_t id = ctx.id_param();
  event_for_edit(ctx, id);
  auto parts = http::parse_multipart(ctx.request());
  const http::FormPart* file = nullptr;
  for (const auto& p : parts)
    if (p.name == "file" && !p.filename.empty()) file = &p;
  if (!file) throw ApiError::validation("file", "Manca il file da allegare.");
  if (file->data.size() > documents::upload_limit())
    throw ApiError(413, "payload_too_large",
                   "Il file supera il limite di " + std::to_string(documents::upload_limit() / (1024 * 1024)) + " MB.");
  std::string name = files::safe_base_name(file->filename);
  // The archive stores the file before its own write (a slow peer never holds the write lock),
  // and audits the record; the event then notes it.
  documents::store_document(ctx, {{"entity_type", kAttachmentEntity}, {"entity_id", id}, {"titolo", name}}, name,
                            file->data);
  return json_reply(ctx.write([&] {
    json::object detail = event_detail(ctx, id);
    AuditEntry e{"UPDATE", "calendar", "Event", id, std::string(detail.at("event").at("title").as_string())};
    e.changes["attachment_added"] = name;
    ctx.audit(e);
    ctx.announce(announced_event(ctx, id));
    return detail;
  }),
                    201);
}

http::Response download(RequestContext& ctx) {
  std::int64_t id = ctx.id_param();
  json::object detail = event_detail(ctx, id);  // 404 unless the caller reads the event
  auto f = stored(ctx, id, ctx.id_param("attachment_id"));
  if (!f) throw ApiError::not_found("Allegato non trovato.");
  std::string bytes;
  try {
    bytes = documents::store_for(ctx.services(), f->storage)->get(f->file_key);
  } catch (const files::StoreError& e) {
    throw ApiError(502, "storage_error", e.what());
  }
  ctx.write([&] {
    AuditEntry e{"EXPORT", "calendar", "Event", id, std::string(detail.at("event").at("title").as_string())};
    e.changes["file_name"] = f->file_name;
    ctx.audit(e);
  });
  return file_reply(std::move(bytes), f->content_type, f->file_name);
}

http::Response remove(RequestContext& ctx) {
  std::int64_t id = ctx.id_param();
  return json_reply(ctx.write([&] {
    json::object detail = event_for_edit(ctx, id);
    auto f = stored(ctx, id, ctx.id_param("attachment_id"));
    if (!f) throw ApiError::not_found("Allegato non trovato.");
    ctx.db().query("DELETE FROM documenti_documento WHERE id = ?", {f->id});
    forget_after_commit(ctx, {{f->storage, f->file_key}});
    AuditEntry e{"UPDATE", "calendar", "Event", id, std::string(detail.at("event").at("title").as_string())};
    e.changes["attachment_removed"] = f->file_name;
    ctx.audit(e);
    ctx.announce(announced_event(ctx, id));
    return event_detail(ctx, id);
  }));
}

// Files are removed only once their records are gone for good: a failed write keeps them.
void forget_after_commit(RequestContext& ctx, std::vector<std::pair<std::string, std::string>> stored_files) {
  if (stored_files.empty()) return;
  Services& services = ctx.services();
  ctx.db().after_commit([&services, stored_files = std::move(stored_files)] {
    for (const auto& [storage, key] : stored_files) {
      try {
        documents::store_for(services, storage)->remove(key);
      } catch (const std::exception& e) {
        log::warn(std::string("calendar: file of a removed attachment not deleted: ") + e.what());
      }
    }
  });
}

}  // namespace

void remove_attachments(RequestContext& ctx, std::int64_t event_id) {
  db::Params key{ctx.company_id(), std::string(kAttachmentEntity), event_id};
  const char* where = " WHERE company_id = ? AND entity_type = ? AND entity_id = ?";
  auto rows = ctx.db().query(std::string("SELECT storage, file_key FROM documenti_documento") + where, key);
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& r : rows.rows) found.emplace_back(r.text(0), r.text(1));
  ctx.db().query(std::string("DELETE FROM documenti_documento") + where, key);
  forget_after_commit(ctx, std::move(found));
}

json::array attachments_of(RequestContext& ctx, std::int64_t event_id) {
  auto rows = ctx.db().query(
      "SELECT id, file_name, file_size FROM documenti_documento WHERE company_id = ? AND entity_type = ? AND "
      "entity_id = ? ORDER BY id",
      {ctx.company_id(), std::string(kAttachmentEntity), event_id});
  json::array out;
  for (const auto& r : rows.rows)
    out.push_back(json::object{{"id", r.integer(0)}, {"file_name", r.text(1)}, {"file_size", r.integer(2)}});
  return out;
}

void register_attachment_routes(Router& router) {
  Route& upload_route = router.add("POST", "/calendar/events/{id}/attachments", Access::permission_code(kEventUpdate),
                                   upload, documents::upload_limit() + kFormOverhead);
  upload_route.offload = true;
  upload_route.body_to_file = true;
  router
      .add("GET", "/calendar/events/{id}/attachments/{attachment_id}/download", Access::permission_code(kEventRead),
           download)
      .offload = true;
  router.add("DELETE", "/calendar/events/{id}/attachments/{attachment_id}", Access::permission_code(kEventUpdate),
             remove);
}

}  // namespace keldra::calendar
