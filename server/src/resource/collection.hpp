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
  Field& mark_required() { required = true; return *this; }
  Field& mark_searchable() { searchable = true; return *this; }
  Field& mark_filterable() { filterable = true; return *this; }
  Field& mark_unique() { unique = true; return *this; }
  Field& mark_read_only() { read_only = true; return *this; }
  Field& mark_create_only() { create_only = true; return *this; }
  Field& with_default(boost::json::value v) { default_value = std::move(v); return *this; }
  Field& with_max_length(std::size_t n) { max_length = n; return *this; }
  Field& with_example(std::string text) { example = std::move(text); return *this; }
};

// Rows elsewhere that keep a record in use: deleting it is refused with `message`.
struct Reference {
  std::string table;
  std::string column;
  std::string message;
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
  std::string duplicate_message;  // when a unique field is taken

  // Rules of a module: adjust or check the values about to be written (`before` is null on create).
  std::function<void(RequestContext&, boost::json::object& values, const boost::json::object* before)> validate;

  // Row cap of a list when the client asks for none, and the most it may ask for.
  static constexpr std::int64_t kDefaultLimit = 300;
  static constexpr std::int64_t kMaxLimit = 1000;
};

void register_collection(Router& router, std::shared_ptr<const Collection> collection);

// Offers the collection as a spreadsheet import kind: one column per writable field, headed by its
// label; each row goes through the same creation rules as POST.
void register_import(ImportRegistry& imports, std::shared_ptr<const Collection> collection, std::string kind);

// Creates a record from a body exactly as POST does; returns the stored record.
boost::json::object create_record(RequestContext& ctx, const Collection& c, const boost::json::object& body);

// Reading records outside the generic routes (modules' own actions).
std::optional<boost::json::object> find_record(RequestContext& ctx, const Collection& c, std::int64_t id);

}  // namespace keldra::resource
