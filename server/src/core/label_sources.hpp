#pragma once
// Kinds of records a label template can print. A module registers its kind with the permission
// that reads the record, the value names a template may place, the values the editor's preview
// shows, and how the values of one record are read; the label routes find it here.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace keldra {

class RequestContext;

using LabelValues = std::map<std::string, std::string>;

struct LabelSource {
  std::string kind;                 // the template's `source_kind`: "asset"
  std::string permission;           // needed to read the record
  std::vector<std::string> fields;  // value names a template of this kind may print
  LabelValues sample;               // what the template editor's preview prints
  // The values of record `id` of the caller's company; throws ApiError::not_found() when there is none.
  std::function<LabelValues(RequestContext&, std::int64_t id)> values;
};

class LabelSourceRegistry {
 public:
  void add(LabelSource source);
  const LabelSource* find(const std::string& kind) const;
  // In kind order, so that the template editor offers them the same way every time.
  const std::map<std::string, LabelSource>& all() const { return sources_; }

 private:
  std::map<std::string, LabelSource> sources_;
};

}  // namespace keldra
