/*
 * Import kinds keyed by name: a repeated name throws std::logic_error, and find returns null for
 * an unknown one.
 */
#include "core/imports.hpp"

#include <stdexcept>

namespace keldra {

void ImportRegistry::add(ImportKind kind) {
  std::string name = kind.kind;
  if (!kinds_.emplace(name, std::move(kind)).second) throw std::logic_error("import kind registered twice: " + name);
}

const ImportKind* ImportRegistry::find(const std::string& kind) const {
  auto it = kinds_.find(kind);
  return it == kinds_.end() ? nullptr : &it->second;
}

}  // namespace keldra
