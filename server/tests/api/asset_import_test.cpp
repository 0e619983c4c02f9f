// Spreadsheet imports of the registry: codes, cost centres, assets and resources, each with a dry
// run that writes nothing and a real run that creates the valid rows.
#include <algorithm>

#include "api/harness.hpp"

namespace keldra::test {
namespace {

// One importer token may read and create all four kinds; it is also used to build workbooks
// through the export route.
class AssetImports : public SharedServer<AssetImports> {
 public:
  static void prepare() {
    token = server->user_with("importer", {"asset.asset.read", "asset.asset.create", "asset.resource.read",
                                           "asset.resource.create", "asset.code.read", "asset.code.create",
                                           "asset.costcentre.read", "asset.costcentre.create"});
  }

 protected:
  // The workbook is built by the server's own xlsx export, one sheet named R, and the raw response
  // bytes are returned.
  static std::string workbook(const json::array& headers, const json::array& rows) {
    auto r = server->post(
        "/export/xlsx",
        {{"file_name", "registro"}, {"sheets", json::array{{{"name", "R"}, {"headers", headers}, {"rows", rows}}}}},
        token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  }
  // Row errors do not fail the request: every import answers 200 and lists its refused rows under
  // `errors`.
  static json::object import(const std::string& kind, const std::string& bytes, bool dry_run) {
    auto r =
        server->upload("/import/" + kind, {{"dry_run", dry_run ? "true" : "false"}}, "registro.xlsx", bytes, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().as_object();
  }
  static std::size_t count(const std::string& path) {
    // limit=1000 keeps the count from being cut at the default page size; the parameter is joined
    // with '?' or '&' as the path requires.
    return server->get(path + (path.find('?') == std::string::npos ? "?" : "&") + "limit=1000", token)
        .json()
        .as_array()
        .size();
  }
  static inline std::string token;
};

TEST_F(AssetImports, EachKindImportsItsValidRowsAfterADryRunThatWritesNothing) {
  struct Kind {
    const char* kind;
    const char* list;
    json::array headers;
    json::array rows;
    int created;
    std::vector<std::int64_t> error_rows;  // sheet rows, the heading being row 1
  };
  // The kinds run in this order because later ones use earlier results: the assets pick CC#IMPORT
  // and the free code LO#IMP001. Error rows count the heading as row 1, so the third data row is
  // row 4: in codes that is LO#IM1, which breaks the LO pattern, and row 5 repeats VE#IMP1 from
  // row 2.
  const Kind kinds[] = {
      {"codes",
       "/asset/codes",
       {"Codice", "Descrizione", "Tipologia"},
       {{"VE#IMP1", "Furgone", ""},
        {"lo#imp001", "Sede", "LOC"},
        {"LO#IM1", "Errata", "LOC"},
        {"VE#IMP1", "Doppio", ""}},
       2,
       {4, 5}},
      // Cost centres first: the assets below choose one of them.
      {"cost-centres",
       "/asset/cost-centres",
       {"Codice", "Descrizione", "Attivo"},
       {{"CC#IMPORT", "Da import", "sì"}, {"", "Senza codice", "no"}},
       1,
       {3}},
      {"assets",
       "/asset/assets",
       {"Codice", "Descrizione", "Tipo", "Parent", "Centro di costo"},
       {{"LO#IMP002", "Sede importata", "LOC", "", ""},
        {"PR#I101", "Processo", "PRO", "LO#IMP002", ""},  // its parent is the row above
        {"AR#I101", "Area", "ARE", "PR#NOPE", ""},
        {"VE#IMP2", "Furgone", "VEI", "", "CC#IMPORT"},
        {"EQ#IMP010101", "Valvola", "EQP", "PR#I101", ""},
        {"LO#IMP001", "Sede dal codice libero", "LOC", "", ""}},  // takes the free code imported above
       4,
       {4, 6}},
      {"resources",
       "/asset/resources",
       {"Codice", "Tipo", "Nome", "Citta", "P.IVA/CF"},
       {{"", "RTYPE003", "Cliente uno", "Padova", "02774190280"},
        {"", "rtype003", "Cliente due", "Vicenza", ""},
        {"SU#0100", "RTYPE004", "Fornitore", "", ""},
        {"", "RTYPE009", "Ignoto", "", ""},
        {"", "RTYPE001", "", "", ""},
        {"", "RTYPE003", "Partita IVA errata", "", "02774190281"}},
       3,
       {5, 6, 7}},
  };
  for (const auto& k : kinds) {
    std::string bytes = workbook(k.headers, k.rows);
    std::size_t before = count(k.list);
    auto dry = import(k.kind, bytes, true);
    // `rows` counts data rows only, not the heading.
    EXPECT_EQ(dry.at("rows").as_int64(), static_cast<std::int64_t>(k.rows.size())) << k.kind;
    EXPECT_EQ(dry.at("created").as_int64(), k.created) << k.kind << " " << json::serialize(dry);
    std::vector<std::int64_t> rows;
    for (const auto& e : dry.at("errors").as_array()) rows.push_back(e.at("row").as_int64());
    EXPECT_EQ(rows, k.error_rows) << k.kind << " " << json::serialize(dry);
    // The list is the same size as before the dry run.
    EXPECT_EQ(count(k.list), before) << k.kind << ": a dry run writes nothing";

    auto real = import(k.kind, bytes, false);
    EXPECT_EQ(real.at("created").as_int64(), k.created) << k.kind << " " << json::serialize(real);
    EXPECT_EQ(count(k.list), before + k.created) << k.kind;
  }

  // The import must leave the child under its parent in the tree, and the free code LO#IMP001 must
  // now belong to an asset.
  auto tree = server->get("/asset/assets", token).json();
  std::vector<std::string> paths;
  for (const auto& n : tree.as_array()) paths.emplace_back(n.at("full_code").as_string());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "FL#IMP002.I101"), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "FL#IMP001"), paths.end());
  auto customers = server->get("/asset/resources?type_id=RTYPE003", token).json().as_array();
  ASSERT_EQ(customers.size(), 2u);                     // listed by name: "Cliente due", "Cliente uno"
  // Resource codes are drawn in row order during the real run; numbers drawn during the dry run
  // are not kept, so the first customer still gets CO#0001.
  EXPECT_EQ(customers[1].at("code_text"), "CO#0001");  // codes drawn in row order; the dry run's are gone
  EXPECT_EQ(customers[1].at("city"), "Padova");
  EXPECT_EQ(customers[0].at("code_text"), "CO#0002");
  // The message for an unknown parent says it must already exist, possibly from a row higher in
  // the same sheet.
  auto parent_error = import(
      "assets", workbook({"Codice", "Descrizione", "Tipo", "Parent"}, {{"AR#I102", "Area", "ARE", "PR#NOPE"}}), true);
  EXPECT_EQ(parent_error.at("errors").at(0).at("message"),
            "Parent PR#NOPE non trovato: va creato prima, anche in una riga sopra.");
}

TEST_F(AssetImports, TemplatesReadBackAsValidImports) {
  for (const char* kind : {"codes", "cost-centres", "assets", "resources"}) {
    // The template is fetched with a raw request under the /api path and an explicit Bearer
    // header, and its bytes are fed straight back to the importer.
    auto t = server->request("GET", std::string("/api/import/") + kind + "/template.xlsx", {},
                             {{"Authorization", "Bearer " + token}});
    ASSERT_EQ(t.status, 200) << kind << " " << t.body;
    auto dry = import(kind, t.body, true);
    // Each template has every column the importer needs and one row that would be created.
    EXPECT_TRUE(dry.at("missing_columns").as_array().empty()) << kind;
    EXPECT_EQ(dry.at("created").as_int64(), 1) << kind << " " << json::serialize(dry);
  }
  std::string reader = server->user_with("import-reader", {"asset.asset.read", "asset.code.read"});
  for (const char* kind : {"codes", "assets"})
    EXPECT_EQ(server->upload(std::string("/import/") + kind, {{"dry_run", "true"}}, "a.xlsx", "PK", reader).status, 403)
        << kind;
}

}  // namespace
}  // namespace keldra::test
