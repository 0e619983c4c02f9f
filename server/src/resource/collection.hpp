#pragma once
// The declarative collection layer: a module declares a table, its path, its permission prefix
// and its fields, and gets list (filters, sort, keyset pages) / get / create / update (optimistic
// version) / delete (soft or refused while in use) with audit entries and change announcements;
// child collections under a parent, one-to-one sub-resources and named actions take the same
// path. Hooks carry the rules that make a module special; nothing generic is written twice.
#include <atomic>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/audience.hpp"
#include "core/imports.hpp"
#include "db/database.hpp"
#include "http/router.hpp"

namespace keldra {
class RequestContext;
}

namespace keldra::resource {

// kDateTime: an instant, taken as ISO 8601 with a zone and stored in UTC ("2026-12-13T08:00:00Z").
// kJson: JSON text the server itself writes (read-only fields), sent as the value it holds.
enum class FieldType { kText, kInteger, kDecimal, kBoolean, kDate, kReal, kDateTime, kJson };

struct Field {
  std::string name;
  std::string label;  // Italian, for messages
  FieldType type = FieldType::kText;
  bool required = false;
  bool read_only = false;    // computed by the server, never taken from a body
  bool create_only = false;  // set on creation, ignored on update
  bool searchable = false;   // matched by `q`
  bool filterable = false;   // `name=A,B` and `exclude_name=A,B`
  bool sortable = false;     // `sort=name` / `sort=-name`; declare it only on an indexed column
  bool unique = false;       // per company, letter case ignored
  bool nullable = false;     // text: stored as '' when absent unless nullable
  std::size_t max_length = 500;
  int real_digits = 7;  // decimals written for kReal (coordinates: about a centimetre)
  std::optional<boost::json::value> default_value;
  std::string example;  // shown in the import template's example row
  // Computed on every read from this SQL expression (it may name the collection's table), never
  // stored: values that follow other records, such as the text of a code that can be renamed.
  std::string sql;
  // The table whose record this field holds: that record stays in use while this one points at it,
  // and a write that names one the caller's company does not have is refused (400 on the field,
  // with `not_found_message` when given).
  std::string references_table;
  std::string in_use_message;  // "{n}" is the number of rows that hold it; else a message naming the model
  std::string not_found_message;
  // A secret (a peer's password): taken from the body as text, stored sealed, never sent back;
  // replies carry `secret_set_member` (true while one is stored) instead. An absent, null or
  // empty value keeps the stored secret, but only while the peer it was given for stays the same
  // (`peer_url_field` and `peer_user_field`: same origin and user); otherwise it is dropped.
  bool secret = false;
  std::string secret_set_member;
  std::string peer_url_field, peer_user_field;

  bool computed() const { return !sql.empty(); }

  static Field text(std::string name, std::string label) { return Field{std::move(name), std::move(label)}; }
  static Field integer(std::string name, std::string label) {
    return typed(std::move(name), std::move(label), FieldType::kInteger);
  }
  static Field decimal(std::string name, std::string label) {
    return typed(std::move(name), std::move(label), FieldType::kDecimal);
  }
  static Field real(std::string name, std::string label) {
    Field f = typed(std::move(name), std::move(label), FieldType::kReal);
    f.nullable = true;
    return f;
  }
  static Field boolean(std::string name, std::string label) {
    Field f = typed(std::move(name), std::move(label), FieldType::kBoolean);
    f.default_value = false;
    return f;
  }
  static Field date(std::string name, std::string label) {
    return typed(std::move(name), std::move(label), FieldType::kDate);
  }
  static Field json(std::string name, std::string label) {
    Field f = typed(std::move(name), std::move(label), FieldType::kJson);
    f.read_only = true;
    return f;
  }
  static Field date_time(std::string name, std::string label) {
    Field f = typed(std::move(name), std::move(label), FieldType::kDateTime);
    f.nullable = true;
    return f;
  }
  static Field computed_from(std::string name, std::string label, FieldType type, std::string sql) {
    Field f = typed(std::move(name), std::move(label), type);
    f.read_only = true;
    f.nullable = true;
    f.sql = std::move(sql);
    return f;
  }
  static Field secret_text(std::string name, std::string label, std::string set_member) {
    Field f = text(std::move(name), std::move(label));
    f.secret = true;
    f.secret_set_member = std::move(set_member);
    f.max_length = 1000;
    return f;
  }
  Field& kept_for_peer(std::string url_field, std::string user_field) {
    peer_url_field = std::move(url_field);
    peer_user_field = std::move(user_field);
    return *this;
  }
  Field& mark_required() {
    required = true;
    return *this;
  }
  Field& mark_searchable() {
    searchable = true;
    return *this;
  }
  Field& mark_filterable() {
    filterable = true;
    return *this;
  }
  Field& mark_sortable() {
    sortable = true;
    return *this;
  }
  Field& mark_unique() {
    unique = true;
    return *this;
  }
  Field& mark_read_only() {
    read_only = true;
    return *this;
  }
  Field& mark_create_only() {
    create_only = true;
    return *this;
  }
  Field& with_default(boost::json::value v) {
    default_value = std::move(v);
    return *this;
  }
  Field& with_max_length(std::size_t n) {
    max_length = n;
    return *this;
  }
  Field& with_example(std::string text) {
    example = std::move(text);
    return *this;
  }
  Field& mark_nullable() {
    nullable = true;
    return *this;
  }
  Field& references(std::string table, std::string message = {}) {
    references_table = std::move(table);
    in_use_message = std::move(message);
    return *this;
  }
  Field& when_not_found(std::string message) {
    not_found_message = std::move(message);
    return *this;
  }

 private:
  static Field typed(std::string name, std::string label, FieldType type) {
    Field f{std::move(name), std::move(label)};
    f.type = type;
    return f;
  }
};

// Rows of a table outside the collection layer that keep a record in use: deleting it is refused
// with `message`, where "{n}" stands for the number of those rows. Collections declare theirs on
// the field instead (`Field::references`).
struct Reference {
  std::string table;
  std::string column;
  std::string message;
};

// A list parameter with a rule of its own. A flag (`?available=true`) adds `sql` as it stands;
// otherwise the comma list of values replaces "{values}" in `sql` as placeholders. A `prefix`
// filter takes one value and matches it at the start of `sql` (an expression), letter case ignored.
// The values of a `{values}` filter are checked as values of `type` (a day "AAAA-MM-GG", a
// number): one that is not is a 400 naming the parameter, never a list that is silently empty.
struct QueryFilter {
  std::string param;
  std::string sql;
  bool flag = false;
  bool prefix = false;
  FieldType type = FieldType::kText;
};

// The generic routes a collection takes; a module that answers one of them itself turns it off.
struct Routes {
  bool list = true;
  bool get = true;
  bool create = true;
  bool update = true;
  bool remove = true;
  // DELETE on the collection: records not in use, in bounded batches; `dry_run=true` counts them.
  bool remove_unused = false;
};

struct Collection;

// An SQL condition on the columns of a collection's table, with its parameters.
struct RowCondition {
  std::string sql;
  db::Params params;
};

// A named action on one record (`POST {path}/{id}/{name}`; a child's under its parent's record),
// run in the write transaction with the record loaded: the seam of state machines and document
// engines. A throw writes nothing. A body's `version` must be the record's (409 otherwise); the
// record is announced after the run. The name may hold a parameter ("transition/{code}").
struct Action {
  std::string name;
  std::string permission;  // a full code, or empty for the collection's update permission
  std::function<boost::json::value(RequestContext&, const boost::json::object& record, const boost::json::object& body)>
      run;
  bool reaches_deleted = false;  // runs on a soft-deleted record too (restore)
  int status = 200;              // 201 when the action makes a new record (a revision)
};

// A record that belongs to exactly one record of another collection (`{parent}/{id}/{segment}`),
// stored in its own table keyed by the parent's id. Reads answer the defaults until first saved.
struct SubResource {
  std::string segment;  // "geo"
  std::string table;    // "asset_geo"
  std::string key;      // the parent id column, unique: "asset_id"
  std::string model;    // audit model of its own (the parent is then named in the entry); else the parent's
  std::vector<Field> fields;
  // Checks and normalises the values about to be stored (all fields present), in the transaction.
  std::function<void(RequestContext&, std::int64_t parent_id, boost::json::object& values)> validate;
};

// The size of the last page a list sent, so that the next one's buffer is reserved at once
// rather than grown by doubling. Copies (a picker's view) start from the original's figure.
class PageSizeHint {
 public:
  PageSizeHint() = default;
  PageSizeHint(const PageSizeHint& other) : bytes_(other.get()) {}
  PageSizeHint& operator=(const PageSizeHint& other) {
    bytes_.store(other.get(), std::memory_order_relaxed);
    return *this;
  }
  std::size_t get() const { return bytes_.load(std::memory_order_relaxed); }
  void set(std::size_t bytes) const { bytes_.store(bytes, std::memory_order_relaxed); }

 private:
  mutable std::atomic<std::size_t> bytes_{16 * 1024};
};

struct Collection {
  // Row count of a page when the client asks for none, and the most it may ask for.
  static constexpr std::int64_t kDefaultLimit = 300;
  static constexpr std::int64_t kMaxLimit = 1000;

  std::string path;        // "/asset/ums"; a child's is "{parent path}/{id}/{segment}"
  std::string table;       // "asset_um"
  std::string permission;  // "asset.um": read, create, update and delete are appended
  std::string app;         // audit application and model ("asset", "UnitOfMeasure")
  std::string model;
  std::string label_field;  // shown as the record's representation in the audit log
  std::vector<Field> fields;
  // Order of a list without `sort`: field names, "-" in front for descending; the id breaks ties.
  std::vector<std::string> default_sort;
  bool soft_delete = false;  // business documents: hidden, listed again with include_deleted=true
  // Pickers of other modules' forms: every signed-in user of the company may list the records,
  // seeing only these fields (and searching only those of them that are searchable) unless they
  // hold the read permission; reading one record whole always needs it.
  std::vector<std::string> picker_fields;
  std::string read_permission;            // when reading needs another code than `{permission}.read`
  std::vector<std::string> also_read_by;  // permissions that may read besides the read permission
  // The rows of the company this caller sees, when not all of them (private calendars, one's own
  // punches). Lists, reads, updates, deletions, actions and the records' history keep to them; a
  // row outside is answered as missing. Its changes reach only `audience` (else every reader).
  std::function<std::optional<RowCondition>(RequestContext&)> visible;
  std::function<std::optional<Audience>(const boost::json::object& record)> audience;
  // Every write (create, update, delete) needs this code instead of `{permission}.create` and so
  // on: records that are part of another one's upkeep (an item's placements in locations).
  std::string write_permission;
  // Audit entries name this record's owner as their parent although the record has routes of its
  // own (an item's stock rows): the owner's model and the field that holds its id.
  std::string audit_parent_model;
  std::string audit_parent_field;
  std::vector<Reference> references;
  std::vector<QueryFilter> filters;
  // Conditions of a list that no declared filter expresses: appended to its WHERE clause ("AND
  // …") with their parameters, from the request's query.
  std::function<void(RequestContext&, std::string& sql, db::Params& params)> where;
  std::int64_t max_limit = kMaxLimit;  // the most rows one page may ask for
  PageSizeHint last_page_bytes;
  std::vector<Action> actions;
  std::vector<SubResource> sub_resources;
  Routes routes;
  std::string duplicate_message;  // when a unique field is taken

  // A child collection: its rows belong to one record of `parent`, kept in `parent_column`; its
  // routes sit under the parent's record, use the parent's permissions (read, and update for any
  // change) and go with the parent when it is deleted, each removal audited.
  std::shared_ptr<const Collection> parent;
  std::string parent_column;
  std::string segment;

  // Hooks: the rules of a module. All but `prepare` and `present` run inside the write transaction.
  // Makes sure what every request of the collection relies on exists (rows a company starts with).
  std::function<void(RequestContext&)> prepare;
  // Adjusts or checks the values about to be written (`before` is null on create); it may also
  // set read-only fields, from members of the body that are not fields (a code choice, say).
  std::function<void(RequestContext&, boost::json::object& values, const boost::json::object* before,
                     const boost::json::object& body)>
      validate;
  // Cross-record effects of a create or update, once the row is written and before it is read
  // back for the reply and the audit entry.
  std::function<void(RequestContext&, std::int64_t id, const boost::json::object& values,
                     const boost::json::object* before)>
      after_write;
  // Refuses (by throwing) or prepares a deletion; `after_delete` removes what belonged to the record.
  std::function<void(RequestContext&, const boost::json::object& record)> before_delete;
  std::function<void(RequestContext&, const boost::json::object& record)> after_delete;
  // Members that come from other tables, added to a page of listed records (and to one record
  // read alone) with one query for the whole page rather than one per row.
  std::function<void(RequestContext&, boost::json::array& records)> decorate;
  // The reply of create and update, when it is not the record itself.
  std::function<boost::json::value(RequestContext&, const boost::json::object& record)> present;

  // Records removed by one bulk deletion request: one transaction stays short.
  static constexpr std::int64_t kMaxDeleteBatch = 500;

  const Field* field(std::string_view name) const;
  std::string read_code() const { return read_permission.empty() ? permission + ".read" : read_permission; }
  // The collection as a picker sees it: the same table and rules, only the picker fields.
  std::shared_ptr<const Collection> picker_view() const;
  // The path of one record, with its parent's id for a child ("/printing/templates/3/fields/9").
  std::string record_path(std::int64_t id, std::optional<std::int64_t> parent_id = std::nullopt) const;
};

// Registers the collection's routes (and those of its actions and sub-resources), and records its
// field references and its place under a parent for the in-use checks and cascades.
void register_collection(Router& router, std::shared_ptr<const Collection> collection);
// An action a later module adds to a collection it does not own (the planning board's move of a
// work order), registered after the collection itself.
void register_action(Router& router, std::shared_ptr<const Collection> collection, Action action);

// Offers the collection as a spreadsheet import kind: one column per writable field, headed by its
// label; each row goes through the same creation rules as POST.
void register_import(ImportRegistry& imports, std::shared_ptr<const Collection> collection, std::string kind);

// Creates a record from a body exactly as POST does; returns the stored record. `server_values`
// are set by the server itself (read-only fields included) and win over the body. A child takes
// its parent's id in `server_values` under `parent_column`.
boost::json::object create_record(RequestContext& ctx, const Collection& c, const boost::json::object& body,
                                  const boost::json::object& server_values = {});

// How a server-side rule writes fields of a stored record.
enum class UpdateKind {
  kAudited,        // a change of its own: new version, audit entry and announcement
  kWithinOwnWrite  // a value derived inside the write of this same record, whose entry records it
};
// Writes `values` (stored form, read-only fields included) to the record without the body's
// checks or hooks; returns the stored record. Nothing is written when nothing changes.
boost::json::object update_fields(RequestContext& ctx, const Collection& c, std::int64_t id,
                                  const boost::json::object& values, UpdateKind kind = UpdateKind::kAudited);

// Deletes a record exactly as DELETE does (refused with 409 while in use).
void delete_record(RequestContext& ctx, const Collection& c, std::int64_t id);
// Why a record cannot be deleted now (the first reference that holds it), or nothing.
std::optional<std::string> in_use(RequestContext& ctx, const Collection& c, std::int64_t id);

// Reading records outside the generic routes (modules' own actions).
std::optional<boost::json::object> find_record(RequestContext& ctx, const Collection& c, std::int64_t id);
// Every record of a child collection under `parent_id`, in id order, in one query.
std::vector<boost::json::object> find_children(RequestContext& ctx, const Collection& c, std::int64_t parent_id);

}  // namespace keldra::resource
