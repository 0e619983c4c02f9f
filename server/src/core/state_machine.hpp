#pragma once
// Life cycles of records: a kind declares its states, its transitions (with a guard and an
// effect), its added statuses (flags with a note each) and which of those freeze the record. The
// engine answers what this user may do now, and applies a step inside the caller's write
// transaction: the record is locked, the step checked against the state it is in now, the state
// written, the effect run and a TRANSITION audit entry written with the combined states
// ("PLANNED+BLOCKED"), all or nothing. A step applied twice (a double click) finds the record
// already moved and is refused with 409.
//
// The record's table holds `status` (the column the kind names), `version`, `updated_at` and,
// for kinds with added statuses, `extra_statuses` (a JSON array of codes) and
// `extra_status_notes` (a JSON object: code -> {note, set_by, set_at}, plus edited_by and
// edited_at once the note of a status already set was changed).
#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/audit.hpp"

namespace keldra {
class RequestContext;
namespace db {
class Connection;
}

namespace states {

// Who asks: the transaction, the audit author and their permissions. `context` is handed to
// guards and effects untouched (modules write through it).
struct Caller {
  db::Connection& db;
  std::int64_t company_id;
  AuditActor actor;
  std::function<bool(std::string_view)> can;
  RequestContext* context = nullptr;
};

// A record as its machine sees it, read with its row locked.
struct Record {
  std::int64_t id = 0;
  std::int64_t version = 0;
  std::string repr;  // shown in the audit log
  std::string status;
  std::vector<std::string> added;  // in the order they were set
  boost::json::object notes;       // added status -> {note, set_by, set_at}
  std::optional<std::int64_t> parent_id;

  bool has(std::string_view added_status) const;
};

struct Transition {
  std::string from;
  std::string to;
  std::string permission;  // needed for this step besides the route's; empty for none
  // Why the step cannot be taken now, or nothing.
  std::function<std::optional<std::string>(Caller&, const Record&)> guard;
  // What the step does besides the state: dates, stock, other records. Runs after the state is
  // written; a throw undoes the whole step.
  std::function<void(Caller&, const Record&)> effect;
};

struct Machine {
  std::string table;  // "workorder_workorder"
  std::string status_column = "status";
  std::string repr_column;    // "number"
  std::string parent_column;  // audit parent, when the record belongs to another
  std::string app;            // audit application, model and parent model
  std::string model;
  std::string parent_model;
  std::vector<std::string> states;
  std::vector<Transition> transitions;  // in the order they are offered
  std::vector<std::string> added_statuses;
  std::vector<std::string> freezing;  // added statuses that stop every step and edit while set
  // Added statuses that only their own route sets and removes (a deletion, say): never offered
  // by `allowed_added` for setting, and refused by `set_added`/`remove_added` unless `own_route`.
  std::vector<std::string> reserved;
  // The reply's text for a state, for messages ("Completato").
  std::function<std::string(std::string_view)> label;
};

// Locks the record's row and reads it, for a step; 404 when the company has no such record.
Record load(const Machine& m, Caller& caller, std::int64_t id);
// Reads it without a lock, to say what may be done now (a detail's reply).
Record read(const Machine& m, db::Connection& conn, std::int64_t company_id, std::int64_t id);

// "PLANNED+BLOCKED+SHIPPING": the state and the added statuses, as audit entries record them.
std::string combined(const Record& r);
bool frozen(const Machine& m, const Record& r);

// The steps `caller` may take now, in declaration order (none while frozen).
std::vector<std::string> allowed_transitions(const Machine& m, Caller& caller, const Record& r);
// The added statuses that may be set now (while frozen only the set ones, to change or remove).
std::vector<std::string> allowed_added(const Machine& m, Caller& caller, const Record& r);

// Applies the step to `to`; 409 with the reason when it is not allowed now. `r` is updated.
void transition(const Machine& m, Caller& caller, Record& r, const std::string& to);
// Sets an added status (or changes its note, keeping who set it and when) and removes one. `expected_version`, when
// given, must match (409 otherwise). `own_route` lets the route of a reserved status use them.
void set_added(const Machine& m, Caller& caller, Record& r, const std::string& code, const std::string& note,
               std::optional<std::int64_t> expected_version, bool own_route = false);
void remove_added(const Machine& m, Caller& caller, Record& r, const std::string& code,
                  std::optional<std::int64_t> expected_version, bool own_route = false);

// 409 unless the record may be edited: not frozen.
void require_not_frozen(const Machine& m, const Record& r, std::string_view what);

}  // namespace states
}  // namespace keldra
