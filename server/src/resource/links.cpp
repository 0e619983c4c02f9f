/*
 * Keeps one process-wide registry of which collection fields point at which tables and which child
 * collections sit under which parent. remember_links fills it when a collection is registered;
 * references_to and children_of copy entries out under the same mutex, and first_reference counts
 * the rows behind each reference.
 */
#include "resource/links.hpp"

#include <mutex>

#include "request/context.hpp"

namespace keldra::resource {
namespace {

struct Links {
  std::mutex mutex;
  std::vector<std::pair<std::string, Reference>> references;  // referenced table -> holder
  std::vector<std::shared_ptr<const Collection>> children;
};

Links& links() {
  // A function-local static, so every caller shares the same registry.
  static Links all;
  return all;
}

std::string with_count(std::string message, std::int64_t n) {
  auto pos = message.find("{n}");
  // Only the first "{n}" is replaced: "in uso da {n} record" with n = 3 becomes "in uso da 3
  // record".
  if (pos != std::string::npos) message.replace(pos, 3, std::to_string(n));
  return message;
}

}  // namespace

void remember_links(const std::shared_ptr<const Collection>& c) {
  Links& l = links();
  std::lock_guard lock(l.mutex);
  for (const auto& f : c->fields) {
    if (f.references_table.empty()) continue;
    // Without a message of its own, the refusal names what holds the record.
    std::string message = f.in_use_message.empty()
                              ? "Il record è in uso: vi fanno riferimento {n} record di tipo " + c->model + "."
                              : f.in_use_message;
    Reference ref{c->table, f.name, std::move(message)};
    // A holder counts as already known when its referenced table, holder table and column all
    // match, so registering the same collection twice adds no second entry.
    bool known = false;
    for (const auto& [table, r] : l.references)
      known |= table == f.references_table && r.table == ref.table && r.column == ref.column;
    if (!known) l.references.emplace_back(f.references_table, std::move(ref));
  }
  if (c->parent) {
    bool known = false;
    // Children are told apart by their own table and their parent's table together.
    for (const auto& child : l.children) known |= child->table == c->table && child->parent->table == c->parent->table;
    if (!known) l.children.push_back(c);
  }
}

std::vector<Reference> references_to(const Collection& c) {
  std::vector<Reference> out = c.references;
  Links& l = links();
  std::lock_guard lock(l.mutex);
  for (const auto& [table, ref] : l.references)
    if (table == c.table) out.push_back(ref);
  return out;
}

std::vector<std::shared_ptr<const Collection>> children_of(const Collection& parent) {
  std::vector<std::shared_ptr<const Collection>> out;
  Links& l = links();
  std::lock_guard lock(l.mutex);
  for (const auto& child : l.children)
    if (child->parent->table == parent.table) out.push_back(child);
  return out;
}

std::optional<std::string> first_reference(RequestContext& ctx, const Collection& c, std::int64_t id) {
  for (const auto& ref : references_to(c)) {
    auto r = ctx.db().query("SELECT COUNT(*) FROM " + ref.table + " WHERE " + ref.column + " = ?", {id});
    // Each reference costs one COUNT query, taken in order; the first with rows decides the
    // message.
    if (auto n = r.first().integer(0); n > 0) return with_count(ref.message, n);
  }
  return std::nullopt;
}

}  // namespace keldra::resource
