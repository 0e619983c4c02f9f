// Who reads a document outside the archive (its history in the audit log, among its record's): as
// in the archive, general documents with the documents' permission and a record's documents with
// the permission that reads the record. Documents of kinds the archive does not list (a calendar
// event's attachments) are their owners' business: they show in their record's own entries.
#include "core/record_readers.hpp"
#include "core/services.hpp"
#include "modules/documenti/documents.hpp"
#include "request/context.hpp"

namespace keldra::documents {

void register_record_readers() {
  record_readers().add(
      RecordReader{"documenti", "Documento", {}, [](RequestContext& ctx) -> std::optional<RecordIds> {
                     RecordIds ids{
                         "SELECT d.id AS id FROM documenti_documento d WHERE d.company_id = ? AND ((d.entity_type IS "
                         "NULL AND ? = 1)",
                         {ctx.company_id(), std::int64_t(ctx.can("documenti.documento.read") ? 1 : 0)}};
                     std::string kinds;
                     for (const auto& e : ctx.services().document_entities.all()) {
                       if (!ctx.can(e.permission)) continue;
                       kinds += kinds.empty() ? "?" : ", ?";
                       ids.params.emplace_back(e.type);
                     }
                     if (!kinds.empty()) ids.sql += " OR d.entity_type IN (" + kinds + ")";
                     ids.sql += ")";
                     return ids;
                   }});
}

}  // namespace keldra::documents
