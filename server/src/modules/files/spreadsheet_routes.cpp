// Spreadsheet export of any table the client shows, and imports of the kinds modules register.
#include <boost/json/array.hpp>

#include "core/api_error.hpp"
#include "core/log.hpp"
#include "core/services.hpp"
#include "http/multipart.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/files/export_request.hpp"
#include "modules/module.hpp"
#include "render/xlsx.hpp"
#include "request/context.hpp"

namespace keldra {
namespace {

namespace json = boost::json;

constexpr const char* kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
// An export carries the rows the client already has; bounded so that one request cannot exhaust
// memory. The body is received into a file and read cell by cell (see export_request.hpp).
constexpr std::size_t kExportBodyLimit = 32 * 1024 * 1024;
constexpr std::size_t kMaxExportSheets = 20;
constexpr std::size_t kMaxExportCells = 2'000'000;
// Uploaded workbooks: the packed file, then what it may unpack to (checked while reading).
constexpr std::size_t kImportBodyLimit = 20 * 1024 * 1024;

std::string with_xlsx(std::string name) {
  if (name.size() < 5 || name.compare(name.size() - 5, 5, ".xlsx") != 0) name += ".xlsx";
  return name;
}

http::Response export_xlsx(RequestContext& ctx, Services& services) {
  files::ExportRequest req = files::read_export_request(ctx.request().payload(), {kMaxExportSheets, kMaxExportCells});
  std::string file_name = with_xlsx(safe_file_name(req.file_name, "export"));
  std::string bytes = xlsx::write_workbook(req.sheets, services.config.temp_dir);
  ctx.write([&] {
    AuditEntry e{"EXPORT", "export", "Workbook", std::nullopt, file_name};
    e.changes["sheets"] = req.sheets.size();
    e.changes["rows"] = req.rows;
    ctx.audit(e);
  });
  return file_reply(std::move(bytes), kXlsxType, file_name);
}

const ImportKind& import_kind(RequestContext& ctx, Services& services) {
  const ImportKind* kind = services.imports.find(ctx.param("kind"));
  if (!kind) throw ApiError::not_found("Tipo di importazione sconosciuto: " + ctx.param("kind") + ".");
  if (!ctx.can(kind->permission)) throw ApiError::forbidden("Permesso negato: serve " + kind->permission + ".");
  return *kind;
}

std::string normalised_header(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '*') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

http::Response import_sheet(RequestContext& ctx, Services& services) {
  const ImportKind& kind = import_kind(ctx, services);
  auto parts = http::parse_multipart(ctx.request());
  bool dry_run = false;
  const http::FormPart* file = nullptr;
  for (const auto& p : parts) {
    if (p.name == "dry_run") dry_run = p.data == "true" || p.data == "1";
    if (p.name == "file") file = &p;
  }
  if (!file || file->data.empty()) throw ApiError::validation("file", "Scegliere il file Excel da importare.");

  std::vector<xlsx::SheetRow> rows;
  try {
    rows = xlsx::read_first_sheet(file->data, services.config.temp_dir);
  } catch (const xlsx::ReadError& e) {
    throw ApiError(400, "invalid_file", e.what());
  }

  json::object result;
  json::array errors, missing;
  std::int64_t created = 0;
  std::int64_t data_rows = rows.empty() ? 0 : static_cast<std::int64_t>(rows.size() - 1);
  // Which sheet column feeds which field: headings compared without blanks, case or asterisks.
  std::map<std::string, std::size_t> column_of;
  if (!rows.empty())
    for (std::size_t i = 0; i < rows[0].cells.size(); ++i) column_of.emplace(normalised_header(rows[0].cells[i]), i);
  std::vector<std::pair<std::string, std::size_t>> mapping;  // field -> column
  for (const auto& col : kind.columns) {
    auto it = column_of.find(normalised_header(col.header));
    if (it != column_of.end())
      mapping.emplace_back(col.field, it->second);
    else if (col.required)
      missing.emplace_back(col.header);
  }

  auto cells_of = [&](const xlsx::SheetRow& row) {
    std::map<std::string, std::string> cells;
    for (const auto& [field, index] : mapping)
      if (index < row.cells.size()) cells[field] = row.cells[index];
    return cells;
  };
  auto refuse = [&](const xlsx::SheetRow& row, const std::string& message) {
    errors.push_back(json::object{{"row", row.number}, {"message", message}});
  };
  auto run_row = [&](const xlsx::SheetRow& row) -> bool {
    try {
      kind.create_row(ctx, cells_of(row));
      return true;
    } catch (const ApiError& e) {
      refuse(row, e.what());
    } catch (const db::ConstraintError&) {
      refuse(row, "Riga in conflitto con dati esistenti.");
    }
    return false;
  };

  if (missing.empty() && data_rows > 0) {
    if (dry_run) {
      // Everything in one transaction that is thrown away; each row behind its own savepoint so
      // that a refused row does not spoil the others, and duplicates inside the file are found.
      db::Transaction tx(ctx.db());
      for (std::size_t i = 1; i < rows.size(); ++i) {
        ctx.db().execute_script("SAVEPOINT import_row");
        if (run_row(rows[i])) {
          ++created;
          ctx.db().execute_script("RELEASE SAVEPOINT import_row");
        } else {
          ctx.db().execute_script("ROLLBACK TO SAVEPOINT import_row");
          ctx.db().execute_script("RELEASE SAVEPOINT import_row");
        }
      }
      ctx.discard_announcements();
    } else {
      for (std::size_t i = 1; i < rows.size(); ++i)
        if (run_row(rows[i])) ++created;  // each row commits on its own
      ctx.write([&] {
        AuditEntry e{"IMPORT", "import", kind.kind, std::nullopt, file->filename};
        e.changes["rows"] = data_rows;
        e.changes["created"] = created;
        e.changes["errors"] = errors.size();
        ctx.audit(e);
      });
    }
  }
  result["rows"] = data_rows;
  result["created"] = created;
  result["errors"] = std::move(errors);
  result["missing_columns"] = std::move(missing);
  return json_reply(std::move(result));
}

http::Response import_template(RequestContext& ctx, Services& services) {
  const ImportKind& kind = import_kind(ctx, services);
  xlsx::Sheet sheet{kind.kind, {}, {}, {}};
  for (const auto& c : kind.columns) {
    sheet.headers.push_back(c.required ? c.header + " *" : c.header);
    sheet.cells.emplace_back(c.example);
  }
  sheet.end_row();
  return file_reply(xlsx::write_workbook({sheet}, services.config.temp_dir), kXlsxType,
                    "modello-" + kind.kind + ".xlsx");
}

void install(Router& router, Services& services) {
  // Workbooks of thousands of rows take long: they are written and read on the worker pool. Their
  // bodies go to temporary files, never into memory whole.
  Route& export_route = router.add(
      "POST", "/export/xlsx", Access::signed_in(),
      [&services](RequestContext& ctx) { return export_xlsx(ctx, services); }, kExportBodyLimit);
  export_route.offload = true;
  export_route.body_to_file = true;
  Route& import_route = router.add(
      "POST", "/import/{kind}", Access::signed_in(),
      [&services](RequestContext& ctx) { return import_sheet(ctx, services); }, kImportBodyLimit);
  import_route.offload = true;
  import_route.body_to_file = true;
  // The import kind decides the permission: judged before the workbook is received.
  import_route.before_body = [&services](RequestContext& ctx) { import_kind(ctx, services); };
  router.add("GET", "/import/{kind}/template.xlsx", Access::signed_in(),
             [&services](RequestContext& ctx) { return import_template(ctx, services); });
}

}  // namespace

Module files_module() {
  return Module{
      .name = "files",
      .install = install,
  };
}

}  // namespace keldra
