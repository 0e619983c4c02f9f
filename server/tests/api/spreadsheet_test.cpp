// Spreadsheet export and import through the API, with units of measure as the imported kind.
#include "api/harness.hpp"

namespace keldra::test {
namespace {

// Suite of export and import checks through one server held by SharedServer; every helper here
// acts as the static token that prepare fills, a user holding only asset.um.read and
// asset.um.create, so imports of kind ums are allowed for it while the reader made in
// BadUploadsAreRefusedClearly, lacking create, is refused.
class Spreadsheets : public SharedServer<Spreadsheets> {
 public:
  static void prepare() {
    token = server->user_with("sheets", {"asset.um.read", "asset.um.create"});
  }

 protected:
  // Builds the workbook bytes through the export endpoint itself, so the import tests read back a
  // real xlsx; the single sheet is named U, and a non-200 reply is recorded as a failure while its
  // body is still returned.
  static std::string workbook(const json::array& headers, const json::array& rows) {
    auto r = server->post("/export/xlsx",
                          {{"file_name", "prova"}, {"sheets", json::array{{{"name", "U"}, {"headers", headers}, {"rows", rows}}}}},
                          token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  }
  // Sends the bytes as a multipart upload with dry_run as the text "true" or "false"; kind becomes
  // the last path segment, so a wrong kind reaches a different route rather than failing here.
  static json::object import(const std::string& bytes, bool dry_run, const std::string& kind = "ums") {
    auto r = server->upload("/import/" + kind, {{"dry_run", dry_run ? "true" : "false"}}, "unita.xlsx", bytes, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().as_object();
  }
  // Counts units by the length of one listed page of up to 1000, so the before and after
  // comparisons hold only while the list stays under that limit.
  static std::size_t count_ums() { return server->get("/asset/ums?limit=1000", token).json().as_array().size(); }
  static inline std::string token;
};

TEST_F(Spreadsheets, ExportGivesANamedWorkbookAndIsAudited) {
  // The file name carries a "../" prefix and double quotes; the content-disposition check below
  // expects both gone, giving Articoli magazzino.xlsx. The second row mixes a null and a boolean
  // cell.
  auto r = server->post("/export/xlsx",
                        {{"file_name", "../Articoli \"magazzino\""},
                         {"sheets", json::array{{{"name", "Articoli"}, {"headers", {"Codice", "Qtà"}}, {"rows", {{"A1", 3}, {nullptr, true}}}}}}},
                        token);
  ASSERT_EQ(r.status, 200) << r.body;
  // An xlsx file is a zip archive, and zip data begins with the two bytes PK.
  EXPECT_EQ(r.body.substr(0, 2), "PK");
  EXPECT_EQ(r.headers["content-type"], "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_NE(r.headers["content-disposition"].find("filename=\"Articoli magazzino.xlsx\""), std::string::npos)
      << r.headers["content-disposition"];
  auto audit = server->sql("SELECT COUNT(*) FROM audit_log WHERE operation = 'EXPORT' AND username = 'sheets'");
  EXPECT_EQ(audit.first().integer(0), 1);
  // An empty sheets array is a validation error, and a sheet without name or headers whose only
  // row holds an object is refused with 400.
  EXPECT_EQ(server->post("/export/xlsx", {{"file_name", "x"}, {"sheets", json::array{}}}, token).error(), "validation");
  EXPECT_EQ(server->post("/export/xlsx", {{"file_name", "x"}, {"sheets", json::array{{{"rows", {{json::object{}}}}}}}}, token).status, 400);
}

TEST_F(Spreadsheets, ARoundTripDryRunFirstThenReal) {
  // Four data rows: rt1 and rt2 are new, the third repeats rt1 inside the same file and the fourth
  // has no symbol. With the header as sheet row 1 the data sit on rows 2 to 5, so the errors
  // expected below are rows 4 and 5.
  std::string bytes = workbook({"Simbolo", "Descrizione"}, {{"rt1", "Primo"}, {"rt2", "Secondo"}, {"rt1", "Doppio"}, {"", "Senza simbolo"}});
  std::size_t before = count_ums();

  auto dry = import(bytes, true);
  EXPECT_EQ(dry.at("rows").as_int64(), 4);
  // A dry run still reports what it would create, here 2, while writing nothing.
  EXPECT_EQ(dry.at("created").as_int64(), 2);
  auto errors = dry.at("errors").as_array();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].at("row").as_int64(), 4);  // the duplicate inside the file, by its sheet row
  EXPECT_EQ(errors[1].at("row").as_int64(), 5);
  EXPECT_NE(std::string(errors[1].at("message").as_string()).find("Simbolo"), std::string::npos);
  EXPECT_EQ(count_ums(), before);  // a dry run writes nothing

  // The same bytes imported for real give the same two errors; created stays 2 only because the
  // dry run left rt1 and rt2 unsaved.
  auto real = import(bytes, false);
  EXPECT_EQ(real.at("created").as_int64(), 2);
  EXPECT_EQ(real.at("errors").as_array().size(), 2u);
  EXPECT_EQ(count_ums(), before + 2);
  // The count of 1 after both calls shows the dry run adds no IMPORT audit row.
  auto audit = server->sql("SELECT COUNT(*) FROM audit_log WHERE operation = 'IMPORT' AND model = 'ums'");
  EXPECT_EQ(audit.first().integer(0), 1);
}

TEST_F(Spreadsheets, MissingColumnsAreReportedAndNothingRuns) {
  // The header lacks Simbolo, so the reply names it as missing and creates nothing even though
  // dry_run is false.
  auto result = import(workbook({"Descrizione", "Altro"}, {{"Solo descrizione", 1}}), false);
  EXPECT_EQ(result.at("missing_columns"), (json::array{"Simbolo"}));
  EXPECT_EQ(result.at("created").as_int64(), 0);
}

TEST_F(Spreadsheets, TheTemplateReadsBackAsAValidImport) {
  auto t = server->request("GET", "/api/import/ums/template.xlsx", {}, {{"Authorization", "Bearer " + token}});
  ASSERT_EQ(t.status, 200) << t.body;
  EXPECT_NE(t.headers["content-disposition"].find("modello-ums.xlsx"), std::string::npos);
  // The template carries every required column plus one sample row, so a dry run of it reports no
  // missing column and one row.
  auto dry = import(t.body, true);
  EXPECT_TRUE(dry.at("missing_columns").as_array().empty());
  EXPECT_EQ(dry.at("rows").as_int64(), 1);
}

TEST_F(Spreadsheets, BadUploadsAreRefusedClearly) {
  // A semicolon CSV with the right columns is still refused as invalid_file: only workbook bytes
  // are read.
  auto csv = server->upload("/import/ums", {{"dry_run", "true"}}, "unita.csv", "Simbolo;Descrizione\nkg;Chili\n", token);
  EXPECT_EQ(csv.status, 400);
  EXPECT_EQ(csv.error(), "invalid_file");
  // A urlencoded form with no file part is refused with 400.
  auto no_file = server->request("POST", "/api/import/ums", "dry_run=true",
                                 {{"Authorization", "Bearer " + token}, {"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(no_file.status, 400);
  // An unknown kind gives 404 before the file is looked at; a user with only the read permission
  // gets 403.
  EXPECT_EQ(server->upload("/import/nothing", {}, "a.xlsx", "PK", token).status, 404);
  std::string reader = server->user_with("reader", {"asset.um.read"});
  EXPECT_EQ(server->upload("/import/ums", {}, "a.xlsx", "PK", reader).status, 403);
}

}  // namespace
}  // namespace keldra::test
