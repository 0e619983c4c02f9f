#pragma once
// The kinds of record that carry documents. The documents module answers for them all; the module
// that owns a kind says here what it is called, who may read it, where its files are filed and how
// to name one record, so that documents never names a module that comes after it.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keldra {

class RequestContext;

struct DocumentEntity {
  std::string type;        // "asset": entity_type of its documents
  std::string label;       // "Asset": shown in the link filter
  std::string permission;  // reading the record: the same opens its documents
  std::string area;        // top folder of its files: "Tecnico", "Vendite", "Acquisti", "Amministrazione"
  std::string folder;      // its folder inside the area: "Articoli"
  // Folders between `folder` and the record's own (the functional location of a work order's
  // asset, say), and the record's identifier (its code or number): nothing when record `id` is not
  // one of the caller's company.
  std::function<std::optional<std::vector<std::string>>(RequestContext&, std::int64_t id)> path;
  // The printable kind whose PDFs are archived among this record's documents, when not `type`.
  std::string printable_kind;
};

class DocumentEntityRegistry {
 public:
  void add(DocumentEntity entity);  // std::logic_error for a type added twice
  const DocumentEntity* find(const std::string& type) const;
  const DocumentEntity* for_printable(const std::string& kind) const;
  // In the order they were added.
  const std::vector<DocumentEntity>& all() const { return entities_; }

 private:
  std::vector<DocumentEntity> entities_;
};

}  // namespace keldra
