/*
 * Holds the registered document entities in insertion order and finds them by linear scan, either
 * by type or by printable kind.
 */
#include "core/document_entities.hpp"

#include <stdexcept>

namespace keldra {

void DocumentEntityRegistry::add(DocumentEntity entity) {
  if (find(entity.type)) throw std::logic_error("document entity registered twice: " + entity.type);
  entities_.push_back(std::move(entity));
}

const DocumentEntity* DocumentEntityRegistry::find(const std::string& type) const {
  for (const auto& e : entities_)
    if (e.type == type) return &e;
  return nullptr;
}

const DocumentEntity* DocumentEntityRegistry::for_printable(const std::string& kind) const {
  for (const auto& e : entities_)
    if ((e.printable_kind.empty() ? e.type : e.printable_kind) == kind) return &e;
  return nullptr;
}

}  // namespace keldra
