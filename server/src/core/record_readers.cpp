/*
 * Keeps the process-wide list of record readers and turns it into a condition on audit entries.
 * add merges readers of the same app and model, so a module's reader displaces a collection's.
 * readable_entries walks every reader in registration order. For an ordinary caller it builds an
 * OR of the kinds they pass. For a log reader it builds the NOT of what per-record rules hide.
 */
#include "core/record_readers.hpp"

#include <algorithm>

namespace keldra {

void RecordReaders::add(RecordReader reader) {
  for (auto& r : readers_) {
    if (r.app != reader.app || r.model != reader.model) continue;
    // A collection's reader never displaces a module's; it is dropped.
    if (reader.from_collection && !r.from_collection) return;
    if (reader.from_collection && r.from_collection) {
      // Two collections audited as one kind (a view of the same table): either permission opens it.
      for (auto& code : reader.permissions)
        if (std::find(r.permissions.begin(), r.permissions.end(), code) == r.permissions.end())
          r.permissions.push_back(std::move(code));
      return;
    }
    // The incoming reader is a module's, so it replaces whichever reader came before.
    r = std::move(reader);
    return;
  }
  readers_.push_back(std::move(reader));
}

const RecordReader* RecordReaders::find(std::string_view app, std::string_view model) const {
  for (const auto& r : readers_)
    if (r.app == app && r.model == model) return &r;
  return nullptr;
}

RecordReaders& record_readers() {
  static RecordReaders all;
  return all;
}

EntryCondition readable_entries(RequestContext& ctx, const std::function<bool(std::string_view)>& can,
                                bool log_reader) {
  auto passes = [&](const RecordReader& r) {
    // A kind with no codes is open to every signed-in user, its per-record rule deciding.
    if (log_reader || r.permissions.empty()) return true;
    for (const auto& code : r.permissions)
      if (can(code)) return true;
    return false;
  };
  EntryCondition out;
  auto append_kind = [&](const RecordReader& r, const char* op) {
    if (!out.sql.empty()) out.sql += op;
    // Left open so that a per-record condition can join before the closing parenthesis.
    out.sql += "(app = ? AND model = ?";
    out.params.emplace_back(r.app);
    out.params.emplace_back(r.model);
  };
  if (log_reader) {
    // Everything but what per-record rules hide.
    for (const auto& r : record_readers().all()) {
      if (!r.records) continue;
      auto ids = r.records(ctx);
      if (!ids) continue;
      append_kind(r, " OR ");
      // An entry with no object_id matches this clause, so the outer NOT hides it along with the
      // records outside the rule.
      out.sql += " AND (object_id IS NULL OR object_id NOT IN (SELECT id FROM (" + ids->sql + ") visible)))";
      out.params.insert(out.params.end(), ids->params.begin(), ids->params.end());
    }
    // When no rule restricts anything, every entry is readable, including kinds without a reader.
    out.sql = out.sql.empty() ? "1 = 1" : "NOT (" + out.sql + ")";
    return out;
  }
  for (const auto& r : record_readers().all()) {
    if (!passes(r)) continue;
    // A kind without a rule, or whose rule returns nothing, stays open in full.
    auto ids = r.records ? r.records(ctx) : std::nullopt;
    append_kind(r, " OR ");
    if (ids) {
      out.sql += " AND object_id IN (SELECT id FROM (" + ids->sql + ") visible)";
      out.params.insert(out.params.end(), ids->params.begin(), ids->params.end());
    }
    out.sql += ")";
  }
  // When no kind passes, the condition matches no row.
  out.sql = out.sql.empty() ? "1 = 0" : "(" + out.sql + ")";
  return out;
}

RecordReader plain_reader(std::string app, std::string model, std::vector<std::string> permissions) {
  return RecordReader{std::move(app), std::move(model), std::move(permissions), nullptr, false};
}

}  // namespace keldra
