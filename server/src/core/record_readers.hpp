#pragma once
// Who may read which records of a kind, said once by the module that owns the kind and asked by
// whatever shows those records elsewhere: the audit log's history, activity and search today, the
// collection layer's lists tomorrow. A kind is named as its audit entries name it ("timesheet",
// "Punch"). The collection layer registers each collection with its read permission; a module
// whose records have rules of their own (private calendars, one's own punches) registers a reader
// that applies them.
//
// The registry is one per process, like the collection layer's links: the collection layer fills
// it while routes are registered, where no services are at hand. It is filled at start-up, before
// the first request, and only read after that.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"

namespace keldra {

class RequestContext;

// A SELECT of one column named `id`: the ids of the records the caller may read, with its
// parameters. It names the company itself (records of another company are never in it).
struct RecordIds {
  std::string sql;
  db::Params params;
};

struct RecordReader {
  std::string app;  // the kind as its audit entries name it
  std::string model;
  // Any one of these codes opens the kind; none: every signed-in user of the company, the
  // per-record rule deciding.
  std::vector<std::string> permissions;
  // The per-record rule: the ids of the records the caller may read, or nothing when every record
  // of the company is open to whoever passes `permissions`. Empty: no per-record rule.
  std::function<std::optional<RecordIds>(RequestContext&)> records;
  // Set by the collection layer for its plain readers: a module's own reader of the kind wins.
  bool from_collection = false;
};

class RecordReaders {
 public:
  // A module's reader replaces one the collection layer made for the same kind, and the other way
  // round never; two collections of one kind merge their permissions, and of two modules'
  // readers the later wins (modules installed again in tests).
  void add(RecordReader reader);
  const RecordReader* find(std::string_view app, std::string_view model) const;
  const std::vector<RecordReader>& all() const { return readers_; }

 private:
  std::vector<RecordReader> readers_;
};

RecordReaders& record_readers();

// Which audit entries the caller may read, as a condition on the columns app, model and object_id
// of audit_log, with its parameters: entries of the kinds whose reader lets him in, within their
// per-record rule. `can` asks the caller's permissions; `log_reader` (the audit log's readers)
// passes every kind's permissions and reads the kinds that have no reader, but never what a
// per-record rule hides. Entries without a record id are hidden where a per-record rule applies.
struct EntryCondition {
  std::string sql;
  db::Params params;
};
EntryCondition readable_entries(RequestContext& ctx, const std::function<bool(std::string_view)>& can, bool log_reader);

// The reader that opens every record of the kind to holders of one of `permissions`.
RecordReader plain_reader(std::string app, std::string model, std::vector<std::string> permissions);

}  // namespace keldra
