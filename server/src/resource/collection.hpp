#pragma once
// The declarative collection layer: a module declares a table, its path, its permission prefix
// and its fields, and gets list / get / create / update (optimistic version) / delete (soft or
// refused while in use) with audit entries and change announcements. Hooks carry the rules that
// make a module special; nothing generic is written twice.
#include <boost/json/object.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/imports.hpp"
#include "http/router.hpp"

namespace keldra {
class RequestContext;
}

namespace keldra::resource {

enum class FieldType { kText, kInteger, kDecimal, kBoolean, kDate };

struct Field {
  std::string name;
  std::string label;  // Italian, for messages
  FieldType type = FieldType::kText;
  bool required = false;
  bool read_only = false;    // computed by the server, never taken from a body
  bool create_only = false;  // set on creation, ignored on update
  bool searchable = false;   // matched by `q`
  bool filterable = false;   // `name=A,B` and `exclude_name=A,B`
  bool unique = false;       // per company, letter case ignored
  bool nullable = false;     // text: stored as '' when absent unless nullable
  std::size_t max_length = 500;
  std::optional<boost::json::value> default_value;
  std::string example;  // shown in the import template's example row
  // Computed on every read from this SQL expression (it may name the collection's table), never
  // stored: values that follow other records, such as the text of a code that can be renamed.
  std::string sql;

  bool computed() const { return !sql.empty(); }

  static Field text(std::string name, std::string label) { return Field{std::move(name), std::move(label)}; }
  static Field integer(std::string name, std::string label) {
    Field f{std::move(name), std::move(label)};
    f.type = FieldType::kInteger;
    return f;
  }
  static Field decimal(std::string name, std::string label) {
    Field f{std::move(name), std::move(label)};
    f.type = FieldType::kDecimal;
    return f;
  }
  static Field boolean(std::string name, std::string label) {
    Field f{std::move(name), std::move(label)};
    f.type = FieldType::kBoolean;
    f.default_value = false;
    return f;
  }
  static Field date(std::string name, std::string label) {
    Field f{std::move(name), std::move(label)};
    f.type = FieldType::kDate;
    return f;
  }
  static Field computed_from(std::string name, std::string label, FieldType type, std::string sql) {
    Field f{std::move(name), std::move(label)};
    f.type = type;
    f.read_only = true;
    f.nullable = true;
    f.sql = std::move(sql);
    return f;
  }
  Field& mark_required() { required = true; return *this; }
  Field& mark_searchable() { searchable = true; return *this; }
  Field& mark_filterable() { filterable = true; return *this; }
  Field& mark_unique() { unique = true; return *this; }
  Field& mark_read_only() { read_only = true; return *this; }
  Field& mark_create_only() { create_only = true; return *this; }
  Field& with_default(boost::json::value v) { default_value = std::move(v); return *this; }
  Field& with_max_length(std::size_t n) { max_length = n; return *this; }
  Field& with_example(std::string text) { example = std::move(text); return *this; }
  Field& mark_nullable() { nullable = true; return *this; }
};

// Rows elsewhere that keep a record in use: deleting it is refused with `message`, where "{n}"
// stands for the number of those rows.
struct Reference {
  std::string table;
  std::string column;
  std::string message;
};

// A list parameter with a rule of its own. A flag (`?available=true`) adds `sql` as it stands;
// otherwise the comma list of values replaces "{values}" in `sql` as placeholders.
struct QueryFilter {
  std::string param;
  std::string sql;
  bool flag = false;
};

// The generic routes a collection takes; a module that answers one of them itself turns it off.
struct Routes {
  bool list = true;
  bool get = true;
  bool create = true;
  bool update = true;
  bool remove = true;
  bool remove_unused = false;  // DELETE on the collection: every record not in use, reply {deleted}
};

struct Collection {
  std::string path;        // "/asset/ums"
  std::string table;       // "asset_um"
  std::string permission;  // "asset.um": read, create, update and delete are appended
  std::string app;         // audit application and model ("asset", "UnitOfMeasure")
  std::string model;
  std::string label_field;  // shown as the record's representation in the audit log
  std::vector<Field> fields;
  std::string order_by = "id";
  bool soft_delete = false;       // business documents: hidden, listed again with include_deleted=true
  bool readable_by_all = false;   // pickers: every signed-in user of the company may list and read
  std::vector<Reference> references;
  std::vector<QueryFilter> filters;
  Routes routes;
  std::string duplicate_message;  // when a unique field is taken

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
  // The reply of create and update, when it is not the record itself.
  std::function<boost::json::value(RequestContext&, const boost::json::object& record)> present;

  // Row cap of a list when the client asks for none, and the most it may ask for.
  static constexpr std::int64_t kDefaultLimit = 300;
  static constexpr std::int64_t kMaxLimit = 1000;
};

void register_collection(Router& router, std::shared_ptr<const Collection> collection);

// Offers the collection as a spreadsheet import kind: one column per writable field, headed by its
// label; each row goes through the same creation rules as POST.
void register_import(ImportRegistry& imports, std::shared_ptr<const Collection> collection, std::string kind);

// Creates a record from a body exactly as POST does; returns the stored record. `server_values`
// are set by the server itself (read-only fields included) and win over the body.
boost::json::object create_record(RequestContext& ctx, const Collection& c, const boost::json::object& body,
                                  const boost::json::object& server_values = {});
// Deletes a record exactly as DELETE does (refused with 409 while in use).
void delete_record(RequestContext& ctx, const Collection& c, std::int64_t id);
// Why a record cannot be deleted now (the first reference that holds it), or nothing.
std::optional<std::string> in_use(RequestContext& ctx, const Collection& c, std::int64_t id);

// Reading records outside the generic routes (modules' own actions).
std::optional<boost::json::object> find_record(RequestContext& ctx, const Collection& c, std::int64_t id);

}  // namespace keldra::resource
