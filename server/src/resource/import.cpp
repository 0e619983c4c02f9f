// A collection as a spreadsheet import kind: the same creation rules as POST, row by row.
#include "resource/collection.hpp"
#include "resource/values.hpp"

namespace keldra::resource {

void register_import(ImportRegistry& imports, std::shared_ptr<const Collection> c, std::string kind) {
  ImportKind k;
  k.kind = std::move(kind);
  k.permission = c->permission + ".create";
  for (const auto& f : c->fields)
    if (!f.read_only) k.columns.push_back({f.label.empty() ? f.name : f.label, f.name, f.required, f.example});
  k.create_row = [c](RequestContext& ctx, const std::map<std::string, std::string>& cells) {
    boost::json::object body;
    for (const auto& f : c->fields) {
      auto it = cells.find(f.name);
      if (it != cells.end()) body[f.name] = cell_value(f, it->second);
    }
    create_record(ctx, *c, body);
  };
  imports.add(std::move(k));
}

}  // namespace keldra::resource
