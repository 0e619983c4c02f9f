/*
 * Label sources keyed by kind: one without a values reader, or with a kind already registered,
 * throws std::logic_error, and find returns null for an unknown kind.
 */
#include "core/label_sources.hpp"

#include <stdexcept>

namespace keldra {

void LabelSourceRegistry::add(LabelSource source) {
  std::string kind = source.kind;
  if (!source.values) throw std::logic_error("label source " + kind + " reads no values");
  if (!sources_.emplace(kind, std::move(source)).second)
    throw std::logic_error("label source registered twice: " + kind);
}

const LabelSource* LabelSourceRegistry::find(const std::string& kind) const {
  auto it = sources_.find(kind);
  return it == sources_.end() ? nullptr : &it->second;
}

}  // namespace keldra
