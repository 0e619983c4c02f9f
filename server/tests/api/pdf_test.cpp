// Printing records as PDF: the asset sheet read back with pdftotext, who may print it, and the
// refusals of kinds, records and archiving.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "api/harness.hpp"

namespace keldra::test {
namespace {

// The PDF's text as pdftotext reads it; empty when the bytes are no PDF it can read.
std::string pdf_text(const std::string& bytes) {
  // mkstemp replaces the trailing XXXXXX in place, so the array must be writable; afterwards it
  // holds the real file name that every later step uses.
  char name[] = "/tmp/keldra-api-pdf-XXXXXX";
  int fd = mkstemp(name);
  // With no temporary file there is no text, which is the same empty answer an unreadable PDF
  // gives.
  if (fd < 0) return {};
  close(fd);
  std::ofstream(name, std::ios::binary) << bytes;
  std::string out;
  // The output file '-' sends the text to standard output, which popen reads. pdftotext's
  // complaints go to /dev/null, so bytes that are not a PDF simply yield empty text.
  if (FILE* p = popen(("pdftotext -layout " + std::string(name) + " - 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  // The temporary file is removed whether or not pdftotext ran.
  std::remove(name);
  return out;
}

// prepare seeds the default company, two users and a small asset tree. The tests reuse the tree's
// ids through the static fields.
class PdfPrint : public SharedServer<PdfPrint> {
 public:
  static void prepare() {
    // Markup characters in the company name must come out as typed.
    server->sql("UPDATE companies SET company_name = ?, vat_number = ? WHERE is_default = ?",
                {"Officine <Prova> & Figli S.r.l.", "01234567890", true});
    // editor only builds assets. printer holds exactly the two rights a sheet needs:
    // pdf.document.create and asset.asset.read.
    editor = server->user_with("pdf-editor", {"asset.asset.read", "asset.asset.create", "asset.asset.update"});
    printer = server->user_with("pdf-printer", {"pdf.document.create", "asset.asset.read"});
    // The tree is a location, a process under it and two areas under the process, so the process's
    // sheet has both a place and two children.
    location = add("LOC", "LO#PDF001", "Stabilimento di prova", {});
    process = add("PRO", "PR#P101", "Verniciatura <b>linea</b> & forno", location);
    add("ARE", "AR#A101", "Area cabine", process);
    add("ARE", "AR#A102", "Area essiccazione", process);
  }

 protected:
  // Creates an asset as editor; a null parent makes it top level. A failed creation is reported
  // and yields id 0, so the missing node is never read.
  static std::int64_t add(const std::string& type, const std::string& code, const std::string& description,
                          std::optional<std::int64_t> parent) {
    json::object body{{"type", type},
                      {"code", {{"code_id", code}, {"description", description}}},
                      {"parent_id", parent ? json::value(*parent) : json::value(nullptr)}};
    auto r = server->post("/asset/assets", body, editor);
    EXPECT_EQ(r.status, 201) << code << " " << r.body;
    return r.status == 201 ? r.json().at("node").at("asset").at("id").as_int64() : 0;
  }
  static std::string sheet(std::int64_t id) { return "/pdf/print/asset/" + std::to_string(id); }
  static inline std::string editor, printer;
  static inline std::int64_t location = 0, process = 0;
};

TEST_F(PdfPrint, AnAssetSheetIsAPdfWithTheAssetItsPlaceItsChildrenAndTheCompany) {
  // Without pdftotext the body cannot be read back, so the test is skipped rather than failed.
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext (poppler-utils) is needed";
  // The geo data must show up on the sheet. The NFC tag 04:a2:24:b2 must come back as 04A224B2,
  // uppercased and without colons.
  ASSERT_EQ(server
                ->put("/asset/assets/" + std::to_string(process) + "/geo",
                      {{"latitude", 45.5416},
                       {"longitude", 10.2118},
                       {"address", "Via dell'Industria 5, Brescia"},
                       {"nfc_tag", "04:a2:24:b2"}},
                      editor)
                .status,
            200);

  auto r = server->get(sheet(process), printer);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers["content-type"], "application/pdf");
  // rfind at position 0 is a prefix check. The filename carries the asset's full code, the same
  // one the sheet's title shows.
  EXPECT_EQ(r.headers["content-disposition"].rfind("attachment; filename=\"scheda-asset-FL#PDF001.P101.pdf\"", 0), 0u)
      << r.headers["content-disposition"];
  // Checking the %PDF- header first keeps a JSON error body from ever reaching pdftotext.
  ASSERT_EQ(r.body.rfind("%PDF-", 0), 0u);
  std::string text = pdf_text(r.body);
  // The expected texts cover the company with its markup untouched and its VAT number, the asset
  // and its parent, the geo data, the two children, and the footer naming who printed.
  for (const char* expected : {"Officine <Prova> & Figli S.r.l.", "P.IVA 01234567890", "Scheda asset FL#PDF001.P101",
                               "PR#P101", "Verniciatura <b>linea</b> & forno", "Processo · profondità 1", "LO#PDF001",
                               "CC#P101", "Zona di lavoro", "Via dell'Industria 5, Brescia", "45.5416, 10.2118",
                               "04A224B2", "Figli (2)", "AR#A101", "Area essiccazione", "Generato il", "pdf-printer"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

  // A top-level asset without a work zone or children.
  auto top = server->get(sheet(add("LOC", "LO#PDF002", "Magazzino", {})), printer);
  ASSERT_EQ(top.status, 200) << top.body;
  // A top-level asset shows Primo livello where a parent would be, an empty child list, and no
  // work zone section.
  std::string top_text = pdf_text(top.body);
  for (const char* expected : {"Primo livello", "Nessun asset figlio.", "Figli (0)"})
    EXPECT_NE(top_text.find(expected), std::string::npos) << expected << "\n" << top_text;
  EXPECT_EQ(top_text.find("Zona di lavoro"), std::string::npos);
}

TEST_F(PdfPrint, RefusesWhoMayNotPrintOrReadAndWhatIsNotThere) {
  std::string out;
  // The CLI prints the new company's id on its first line. That id puts the stranger in a second
  // company with the same rights as printer.
  ASSERT_EQ(server->cli({"company", "add", "Altra Officina S.r.l."}, "", &out), 0) << out;
  std::string stranger = server->user_with("pdf-stranger", {"pdf.document.create", "asset.asset.read"},
                                           {"--company-id", out.substr(0, out.find('\n'))});
  std::string reader = server->user_with("pdf-reader-only", {"asset.asset.read"});
  std::string no_asset = server->user_with("pdf-no-asset", {"pdf.document.create"});

  struct Case {
    const char* what;
    std::string path;
    std::string token;
    int status;
    const char* error;
    const char* message;  // nullptr: not checked
  };
  // An asset of another company is answered like an unknown one, with 404 rather than 403.
  // Messages are checked only where one is given.
  const Case cases[] = {
      {"no pdf.document.create", sheet(process), reader, 403, "forbidden",
       "Permesso negato: serve pdf.document.create."},
      {"no asset.asset.read", sheet(process), no_asset, 403, "forbidden", "Permesso negato: serve asset.asset.read."},
      {"unknown kind", "/pdf/print/ricetta/1", printer, 404, "not_found",
       "Nessuna stampa PDF per il tipo di documento \"ricetta\"."},
      {"unknown asset", sheet(999999), printer, 404, "not_found", nullptr},
      {"not an id", "/pdf/print/asset/abc", printer, 404, "not_found", nullptr},
      {"another company's asset", sheet(process), stranger, 404, "not_found", nullptr},
      {"archiving an asset sheet", sheet(process) + "?archive=true", printer, 400, "validation",
       "Questo tipo di documento non si può archiviare: si può solo scaricare."},
  };
  for (const auto& c : cases) {
    auto r = server->get(c.path, c.token);
    EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
    EXPECT_EQ(r.headers["content-type"], "application/json") << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    if (c.message) {
      EXPECT_EQ(r.json().at("message"), c.message) << c.what;
    }
  }
  // The archive refusal names the archive field. archive=false asks for no archiving, so the sheet
  // prints.
  EXPECT_EQ(server->get(sheet(process) + "?archive=true", printer).json().at("details").at("field"), "archive");
  EXPECT_EQ(server->get(sheet(process) + "?archive=false", printer).status, 200);
}

}  // namespace
}  // namespace keldra::test
