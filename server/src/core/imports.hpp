#pragma once
// Spreadsheet import kinds. A module registers a kind with its columns and how one row is
// created; the import route reads the workbook, checks the columns, and runs every row (dry run:
// all inside one transaction that is rolled back; real run: one transaction per row).
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace keldra {

class RequestContext;

struct ImportColumn {
  std::string header;  // the heading in the sheet (and in the template)
  std::string field;   // the record member it fills
  bool required = false;
  std::string example;  // the template's example row
};

struct ImportKind {
  std::string kind;        // path segment: /import/{kind}
  std::string permission;  // needed to import (normally the create permission)
  std::vector<ImportColumn> columns;
  // Creates one record from the row's cells (field -> text); throws ApiError to refuse the row.
  std::function<void(RequestContext&, const std::map<std::string, std::string>& cells)> create_row;
};

class ImportRegistry {
 public:
  void add(ImportKind kind);
  const ImportKind* find(const std::string& kind) const;
  const std::map<std::string, ImportKind>& all() const { return kinds_; }

 private:
  std::map<std::string, ImportKind> kinds_;
};

}  // namespace keldra
