/*
 * Applies record life cycles described by a Machine, inside the caller's transaction on caller.db.
 * load locks and reads a row; the allowed_ functions say what a caller may do now; transition,
 * set_added and remove_added check a step, write it guarded by the status or version as read, and
 * write a TRANSITION audit entry. refusal is shared by listing and applying, so both give the same
 * answer. Added-status changes are built on a copy and stored through write_added, so a refused
 * write leaves the caller's Record untouched.
 */
#include "core/state_machine.hpp"

#include <boost/json.hpp>

#include <algorithm>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "db/database.hpp"

namespace keldra::states {
namespace {

namespace json = boost::json;

bool contains(const std::vector<std::string>& list, std::string_view code) {
  return std::find(list.begin(), list.end(), code) != list.end();
}

// Without a label function the raw code is shown, "BLOCKED" as "BLOCKED".
std::string label_of(const Machine& m, std::string_view code) { return m.label ? m.label(code) : std::string(code); }

// The label of the added status that freezes the record.
std::string freezer(const Machine& m, const Record& r) {
  // The first freezing status in the order set; refusal and require_not_frozen call this only when
  // frozen, so their message always names one.
  for (const auto& a : r.added)
    if (contains(m.freezing, a)) return label_of(m, a);
  return {};
}

// The first transition declared from the current status to `to`; when two match, the earlier one's
// permission, guard and effect apply.
const Transition* find_step(const Machine& m, const Record& r, std::string_view to) {
  for (const auto& t : m.transitions)
    if (t.from == r.status && t.to == to) return &t;
  return nullptr;
}

// Why `caller` cannot take the step now, or nothing.
std::optional<std::string> refusal(const Machine& m, Caller& caller, const Record& r, const Transition* t) {
  // A frozen record refuses every step, even an undeclared one, before the transition itself is
  // looked at.
  if (frozen(m, r)) return "Stato bloccato: togliere prima " + freezer(m, r) + ".";
  if (!t) return std::nullopt;  // the caller words this one
  // The step's permission is checked before its guard, so a guard runs only for callers allowed
  // the step.
  if (!t->permission.empty() && !caller.can(t->permission)) return "Permesso negato per questo passaggio.";
  if (t->guard) return t->guard(caller, r);
  return std::nullopt;
}

// Writes the added statuses and their notes; the entry carries both before and after, so that
// the history shows the note a status was set with.
void write_added(const Machine& m, Caller& caller, Record& r, const Record& was,
                 std::optional<std::int64_t> expected_version) {
  // Codes are written in set order; the version check compares with `was`, the record as read,
  // because `r` here is the altered copy.
  json::array codes;
  for (const auto& c : r.added) codes.push_back(json::value(c));
  // The record was read under its lock: a version other than its own is stale, whatever its size.
  if (expected_version && *expected_version != was.version) throw ApiError::stale_version();
  std::string sql = "UPDATE " + m.table +
                    " SET extra_statuses = ?, extra_status_notes = ?, version = version + 1, updated_at = ? WHERE id = ?";
  db::Params params{json::serialize(codes), json::serialize(r.notes), now_utc_iso(), r.id};
  // No row updated is answered as a stale version, 409.
  if (caller.db.query(sql, params).affected == 0) throw ApiError::stale_version();
  // Mirrors version = version + 1, so a later call on the same Record compares against the stored
  // value.
  ++r.version;
  json::array before_codes;
  for (const auto& c : was.added) before_codes.push_back(json::value(c));
  // Before and after are the combined states, "PLANNED" to "PLANNED+BLOCKED" when BLOCKED is set;
  // the two column changes below carry the codes and notes.
  AuditEntry e{"TRANSITION", m.app, m.model, r.id, r.repr, m.parent_model, r.parent_id, combined(was), combined(r)};
  record_change(e, "extra_statuses", before_codes, codes);
  record_change(e, "extra_status_notes", was.notes, r.notes);
  write_audit(caller.db, e, caller.actor);
}

// Unknown codes fail validation; a reserved code passes only from its own route, so generic routes
// can neither set nor remove it.
void check_added(const Machine& m, const std::string& code, bool own_route) {
  if (!contains(m.added_statuses, code)) throw ApiError::validation("extra_status", "Stato aggiunto sconosciuto: " + code + ".");
  if (contains(m.reserved, code) && !own_route)
    throw ApiError::conflict(label_of(m, code) + " si imposta e si toglie con la sua azione.");
}

}  // namespace

bool Record::has(std::string_view added_status) const { return contains(added, added_status); }

// The no-op update takes the row lock and, through company_id, confines the step to the caller's
// company; no affected row gives 404 before anything is read.
Record load(const Machine& m, Caller& caller, std::int64_t id) {
  // The row lock first (PostgreSQL; SQLite holds its write lock already), so that what is read
  // below is what the step changes.
  auto locked = caller.db.query("UPDATE " + m.table + " SET version = version WHERE id = ? AND company_id = ?",
                                {id, caller.company_id});
  if (locked.affected == 0) throw ApiError::not_found();
  return read(m, caller.db, caller.company_id, id);
}

Record read(const Machine& m, db::Connection& conn, std::int64_t company_id, std::int64_t id) {
  // Kinds without added statuses select no JSON columns, so their tables need not have them; a
  // missing repr or parent column reads as '' or NULL.
  bool with_added = !m.added_statuses.empty();
  std::string sql = "SELECT version, " + m.status_column + ", " + (m.repr_column.empty() ? "''" : m.repr_column) + ", " +
                    (m.parent_column.empty() ? "NULL" : m.parent_column) +
                    (with_added ? ", extra_statuses, extra_status_notes" : "") + " FROM " + m.table +
                    " WHERE id = ? AND company_id = ?";
  auto row = conn.query(sql, {id, company_id});
  if (row.empty()) throw ApiError::not_found();
  const auto& f = row.first();
  Record r;
  r.id = id;
  r.version = f.integer(0);
  r.status = f.text(1);
  r.repr = f.text(2);
  r.parent_id = f.opt_integer(3);
  if (with_added) {
    // Empty text means nothing set; anything else must parse as a JSON array of strings and a JSON
    // object, or boost::json throws.
    if (!f.text(4).empty()) {
      json::value codes = json::parse(f.text(4));
      for (const auto& c : codes.as_array()) r.added.emplace_back(c.as_string());
    }
    if (!f.text(5).empty()) r.notes = json::parse(f.text(5)).as_object();
  }
  return r;
}

std::string combined(const Record& r) {
  std::string out = r.status;
  // Added statuses follow in set order, so the same flags set in another order give another
  // string.
  for (const auto& a : r.added) out += "+" + a;
  return out;
}

bool frozen(const Machine& m, const Record& r) {
  return std::any_of(r.added.begin(), r.added.end(), [&](const std::string& a) { return contains(m.freezing, a); });
}

// Each declared step from the current status goes through refusal, so guards run here as well and
// the list matches what transition would accept.
std::vector<std::string> allowed_transitions(const Machine& m, Caller& caller, const Record& r) {
  std::vector<std::string> out;
  if (frozen(m, r)) return out;
  for (const auto& t : m.transitions)
    if (t.from == r.status && !refusal(m, caller, r, &t)) out.push_back(t.to);
  return out;
}

std::vector<std::string> allowed_added(const Machine& m, Caller& caller, const Record& r) {
  std::vector<std::string> out;
  bool is_frozen = frozen(m, r);
  // Once any reserved status is set, no reserved status is offered, and a set reserved status is
  // never offered, since its own route removes it.
  bool reserved_set = std::any_of(r.added.begin(), r.added.end(), [&](const auto& a) { return contains(m.reserved, a); });
  for (const auto& code : m.added_statuses) {
    bool set = r.has(code);
    if (contains(m.reserved, code)) {
      if (!set && !reserved_set) out.push_back(code);  // its route checks its own permission
    } else if (set || !is_frozen) {
      out.push_back(code);
    }
  }
  (void)caller;
  return out;
}

void transition(const Machine& m, Caller& caller, Record& r, const std::string& to) {
  const Transition* t = find_step(m, r, to);
  // Refusal comes first, so a freeze or a guard's reason wins; only then does an undeclared step
  // get the generic message.
  if (auto why = refusal(m, caller, r, t)) throw ApiError::conflict(*why);
  if (!t)
    throw ApiError::conflict("Passaggio non consentito da " + label_of(m, r.status) + " a " + label_of(m, to) + ".");
  std::string before = combined(r);
  // Matching the status as read refuses a concurrent or repeated step: the row no longer has that
  // status, so nothing is updated.
  auto moved = caller.db.query("UPDATE " + m.table + " SET " + m.status_column +
                                   " = ?, version = version + 1, updated_at = ? WHERE id = ? AND " + m.status_column + " = ?",
                               {to, now_utc_iso(), r.id, r.status});
  if (moved.affected == 0) throw ApiError::stale_version();
  // `was` holds the old status, so the effect sees the record as it was before the step while `r`
  // already carries the new status and version.
  Record was = r;
  r.status = to;
  ++r.version;
  // The effect runs before the audit entry, so an effect that throws leaves no entry from this
  // call.
  if (t->effect) t->effect(caller, was);
  AuditEntry e{"TRANSITION", m.app, m.model, r.id, r.repr, m.parent_model, r.parent_id, before, combined(r)};
  record_change(e, m.status_column, json::value(was.status), json::value(to));
  write_audit(caller.db, e, caller.actor);
}

void set_added(const Machine& m, Caller& caller, Record& r, const std::string& code, const std::string& note,
               std::optional<std::int64_t> expected_version, bool own_route) {
  check_added(m, code, own_route);
  // On a frozen record only a status already set (its note changes) or a reserved one may be set;
  // a new non-reserved status is refused.
  if (!r.has(code) && frozen(m, r) && !contains(m.reserved, code))
    throw ApiError::conflict("Stato bloccato: togliere prima " + freezer(m, r) + ".");
  // On a copy: a refused write leaves the caller's record as it was.
  Record next = r;
  json::object entry{{"note", note}, {"set_by", caller.actor.username}, {"set_at", now_utc_iso()}};
  if (next.has(code)) {
    // A new note on a status already set: who set it and when stay; the edit is recorded apart.
    const json::object* old = next.notes.contains(code) ? next.notes.at(code).if_object() : nullptr;
    // An identical note writes nothing, but a stale expected_version is still refused, so the
    // client learns its copy is old.
    if (old && old->contains("note") && old->at("note") == json::value(note)) {
      if (expected_version && *expected_version != r.version) throw ApiError::stale_version();
      return;  // nothing changes
    }
    // With no note object on record the entry stays as built, the caller becoming setter;
    // otherwise the first setter and time are kept and the latest edit overwrites edited_by and
    // edited_at, earlier edits staying only in the audit log.
    if (old) {
      for (const char* kept : {"set_by", "set_at"})
        if (old->contains(kept)) entry[kept] = old->at(kept);
      entry["edited_by"] = caller.actor.username;
      entry["edited_at"] = now_utc_iso();
    }
  } else {
    next.added.push_back(code);
  }
  next.notes[code] = std::move(entry);
  write_added(m, caller, next, r, expected_version);
  r = std::move(next);
}

void remove_added(const Machine& m, Caller& caller, Record& r, const std::string& code,
                  std::optional<std::int64_t> expected_version, bool own_route) {
  check_added(m, code, own_route);
  // Validation comes first, so an unknown code reports itself as unknown rather than as not set.
  if (!r.has(code)) throw ApiError::conflict(label_of(m, code) + " non è impostato.");
  Record next = r;
  // One occurrence is erased, with its note.
  next.added.erase(std::find(next.added.begin(), next.added.end(), code));
  next.notes.erase(code);
  write_added(m, caller, next, r, expected_version);
  r = std::move(next);
}

void require_not_frozen(const Machine& m, const Record& r, std::string_view what) {
  // The message names the first freezing status in set order, as transition's refusal does.
  if (frozen(m, r))
    throw ApiError::conflict(std::string(what) + " non è modificabile: togliere prima " + freezer(m, r) + ".");
}

}  // namespace keldra::states
