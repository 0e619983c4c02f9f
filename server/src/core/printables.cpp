/*
 * Holds printable kinds keyed by their path segment; registering a kind a second time throws, and
 * looking up an unknown kind gives null.
 */
#include "core/printables.hpp"

#include <stdexcept>

namespace keldra {

void PrintableRegistry::add(PrintableKind kind) {
  // Copied first, because `kind` is moved into the map below.
  std::string name = kind.kind;
  if (!kinds_.emplace(name, std::move(kind)).second) throw std::logic_error("printable kind registered twice: " + name);
}

const PrintableKind* PrintableRegistry::find(const std::string& kind) const {
  auto it = kinds_.find(kind);
  return it == kinds_.end() ? nullptr : &it->second;
}

}  // namespace keldra
