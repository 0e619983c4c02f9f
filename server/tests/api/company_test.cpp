// The company profile over HTTP: the whole-record update and its version, the PDF header lines,
// the logo checked by its content, the fiscal profiles, who may change them, and the company's
// data on a freshly printed PDF.
#include "modules/company/company.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "api/harness.hpp"

namespace keldra::test {
namespace {

// Standard padded base64 encoding. The tail handles a leftover of one or two bytes. For example,
// "ab" never enters the loop; v becomes 0x616200 and the output is "YWI=". A lone "a" gives
// "YQ==".
std::string base64(const std::string& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The condition i + 2 < size guarantees that a full group of three bytes remains.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out += kAlphabet[(v >> s) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The smallest JPEG whose markers lead to a frame header of 32 x 16, three components.
std::string tiny_jpeg() {
  std::string j = "\xFF\xD8";
  j += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  j += std::string("\xFF\xC0\x00\x11\x08\x00\x10\x00\x20\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 19);
  j += std::string("\xFF\xD9", 2);
  return j;
}

// Writes the bytes to a unique temporary file, runs pdftotext on it with output sent to stdout,
// reads all of that output and deletes the file. It returns an empty string if the temporary file
// or the pipe cannot be created; pdftotext's error output is discarded.
std::string pdf_text(const std::string& bytes) {
  char name[] = "/tmp/keldra-api-company-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return {};
  // The descriptor is closed because the file is reopened by name through ofstream.
  close(fd);
  // The temporary ofstream is flushed and closed at the end of this statement, so the whole file
  // is on disk before pdftotext reads it.
  std::ofstream(name, std::ios::binary) << bytes;
  std::string out;
  if (FILE* p = popen(("pdftotext " + std::string(name) + " - 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  std::remove(name);
  return out;
}

class Company : public SharedServer<Company> {
 public:
  // admin may change the company and build assets, resources, codes and PDFs. reader may only read
  // the company and resources. nobody has no permissions at all.
  static void prepare() {
    admin = server->user_with(
        "company-admin", {"users.company.read", "users.company.update", "asset.asset.read", "asset.asset.create",
                          "pdf.document.create", "asset.resource.read", "asset.resource.create",
                          "asset.resource.update", "asset.resource.delete", "asset.code.read", "asset.code.create"});
    reader = server->user_with("company-reader", {"users.company.read", "asset.resource.read"});
    nobody = server->user_with("company-nobody", {});
  }

 protected:
  // Fetches the current record again on every call, so the returned version is always up to date.
  static json::object company() { return server->get("/kuvo/company", admin).json().as_object(); }
  static inline std::string admin, reader, nobody;
};

TEST_F(Company, TheWholeRecordIsSavedWithItsVersionAndAStaleOneIsRefused) {
  json::object c = company();
  // Expects version 1, so this test relies on nothing in the fixture having saved the company
  // record before it.
  EXPECT_EQ(c.at("version").as_int64(), 1);
  c["company_name"] = "Fonderia Euganea S.p.A.";
  c["company_street"] = "Via Roma";
  c["company_street_number"] = "7";
  // Both values are sent in lower case and come back in upper case.
  c["company_sdi"] = "abc1234";
  c["company_fiscal_regime"] = "rf01";
  auto saved = server->put("/kuvo/company", c, admin);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json().at("version").as_int64(), 2);
  EXPECT_EQ(saved.json().at("company_sdi").as_string(), "ABC1234");
  EXPECT_EQ(saved.json().at("company_fiscal_regime").as_string(), "RF01");
  // The header of the interface shows the new name from the user record.
  EXPECT_EQ(server->get("/auth/me", admin).json().at("company").at("company_name").as_string(),
            "Fonderia Euganea S.p.A.");
  // The PDF header lines are built from the saved record: the name comes first, then a line that
  // joins the street and number as "Via Roma 7".
  auto lines = server->get("/kuvo/company/branding", reader).json().at("default_lines").as_array();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].as_string(), "Fonderia Euganea S.p.A.");
  EXPECT_NE(std::string(lines[1].as_string()).find("Via Roma 7"), std::string::npos);

  // The same record sent again with its old version changes nothing.
  c["company_name"] = "Vecchio nome";
  // c still carries version 1, which the save above made stale.
  auto stale = server->put("/kuvo/company", c, admin);
  EXPECT_EQ(stale.status, 409) << stale.body;
  EXPECT_EQ(company().at("company_name").as_string(), "Fonderia Euganea S.p.A.");

  json::object fresh = company();
  // Each bad value is tried on its own copy of the fresh record, with the current version. Each
  // must get a 400 whose details.field names that field.
  for (auto [field, value] : {std::pair{"company_name", ""},
                              {"company_sdi", "12"},
                              {"company_fiscal_regime", "R01"},
                              {"company_email", "posta"}}) {
    json::object bad = fresh;
    bad[field] = value;
    auto r = server->put("/kuvo/company", bad, admin);
    EXPECT_EQ(r.status, 400) << field;
    EXPECT_EQ(r.json().at("details").at("field").as_string(), field);
  }
  // The version is unchanged, so none of the four refusals wrote anything.
  EXPECT_EQ(company().at("version").as_int64(), fresh.at("version").as_int64());
}

TEST_F(Company, EveryoneOfTheCompanyReadsItOnlyTheKeeperChangesIt) {
  // A user with no permissions can still read the company record. The fiscal profile below, by
  // contrast, needs a permission.
  json::object c = server->get("/kuvo/company", nobody).json().as_object();
  EXPECT_FALSE(c.at("company_name").as_string().empty());
  EXPECT_EQ(server->put("/kuvo/company", c, reader).status, 403);
  EXPECT_EQ(
      server->put("/kuvo/company/branding", {{"kind", "fiscal"}, {"header_text", "X"}, {"version", 0}}, reader).status,
      403);
  EXPECT_EQ(server->del("/kuvo/company/branding/logo", reader).status, 403);
  EXPECT_EQ(server->get("/asset/company-fiscal-profile", reader).status, 200);
  EXPECT_EQ(server->get("/asset/company-fiscal-profile", nobody).status, 403);
  EXPECT_EQ(server->put("/asset/company-fiscal-profile", {{"version", 0}}, reader).status, 403);
  // No token at all gives 401, not 403.
  EXPECT_EQ(server->get("/kuvo/company").status, 401);
}

TEST_F(Company, HeaderLinesAreSavedPerKindWithTheBrandingVersion) {
  json::object b = server->get("/kuvo/company/branding", admin).json().as_object();
  std::int64_t v = b.at("version").as_int64();
  // The trailing blank lines are dropped: "Officina\nReparto manutenzione\n\n" is stored without
  // them.
  auto r =
      server->put("/kuvo/company/branding",
                  {{"kind", "reports"}, {"header_text", "Officina\nReparto manutenzione\n\n"}, {"version", v}}, admin);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json().at("header_text_reports").as_string(), "Officina\nReparto manutenzione");
  EXPECT_EQ(r.json().at("version").as_int64(), v + 1);
  // The version belongs to the whole branding record, not to each kind. Writing "spare" with the
  // version from before the "reports" save therefore gets 409, even though "spare" itself was
  // never touched.
  EXPECT_EQ(
      server->put("/kuvo/company/branding", {{"kind", "spare"}, {"header_text", "Y"}, {"version", v}}, admin).status,
      409);
  // Eleven "riga" lines plus "ultima" make twelve lines, which are refused.
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "riga\n";
  eleven += "ultima";
  EXPECT_EQ(
      server->put("/kuvo/company/branding", {{"kind", "spare"}, {"header_text", eleven}, {"version", v + 1}}, admin)
          .status,
      400);
  // Sent with the current version, so the 400 comes from the unknown kind "other" and not from a
  // conflict.
  EXPECT_EQ(server->put("/kuvo/company/branding", {{"kind", "other"}, {"header_text", "Y"}, {"version", v + 1}}, admin)
                .status,
            400);
}

TEST_F(Company, ALogoIsTakenOnlyWhenItsBytesAreAnImageWithinTheLimits) {
  std::string png = company::demo_logo_png();
  std::string truncated = png.substr(0, png.size() / 2);
  std::string header_only = png.substr(0, 33);
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  };
  // Every case is sent as valid base64, so each refusal comes from the decoded bytes. The
  // oversized case gets 413 while the others get 400.
  for (const Case& c : {Case{"text", "not an image at all", 400}, Case{"half a PNG", truncated, 400},
                        Case{"a PNG header without pixels", header_only, 400},
                        Case{"a JPEG cut before its frame", tiny_jpeg().substr(0, 22), 400},
                        Case{"one byte over 3 MB", std::string(3 * 1024 * 1024 + 1, 'x'), 413}}) {
    auto r = server->put("/kuvo/company/branding/logo", {{"data_base64", base64(c.bytes)}}, admin);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
  }
  // A data-URL prefix in front of valid base64 is refused; only bare base64 is accepted.
  EXPECT_EQ(server->put("/kuvo/company/branding/logo", {{"data_base64", "data:image/png;base64," + base64(png)}}, admin)
                .status,
            400);
  EXPECT_EQ(server->put("/kuvo/company/branding/logo", {{"data_base64", "@@@"}}, admin).status, 400);
  // Still 404, so none of the refused uploads stored a logo.
  EXPECT_EQ(server->get("/kuvo/company/branding/logo", reader).status, 404);

  auto up = server->put("/kuvo/company/branding/logo", {{"data_base64", base64(png)}}, admin);
  ASSERT_EQ(up.status, 200) << up.body;
  EXPECT_TRUE(up.json().at("custom_logo").as_bool());
  auto file = server->get("/kuvo/company/branding/logo", reader);
  EXPECT_EQ(file.status, 200);
  // The content type follows the stored bytes; uploading the JPEG below changes it to image/jpeg.
  EXPECT_EQ(file.headers["content-type"], "image/png");
  EXPECT_EQ(file.body, png);

  auto jpeg = server->put("/kuvo/company/branding/logo", {{"data_base64", base64(tiny_jpeg())}}, admin);
  ASSERT_EQ(jpeg.status, 200) << jpeg.body;
  EXPECT_EQ(server->get("/kuvo/company/branding/logo", reader).headers["content-type"], "image/jpeg");

  // Removing the logo answers 200 with the updated branding, in which custom_logo is false.
  auto removed = server->del("/kuvo/company/branding/logo", admin);
  ASSERT_EQ(removed.status, 200);
  EXPECT_FALSE(removed.json().at("custom_logo").as_bool());
  EXPECT_EQ(server->get("/kuvo/company/branding/logo", reader).status, 404);
}

TEST_F(Company, FiscalProfilesOfTheCompanyAndOfAResourceKeepTheirOwnVersions) {
  json::object p = server->get("/asset/company-fiscal-profile", admin).json().as_object();
  // Version 0 marks a profile that has never been saved. Its fields start out empty, and the date
  // starts out null.
  EXPECT_EQ(p.at("version").as_int64(), 0);
  EXPECT_EQ(p.at("vat_period").as_string(), "");
  EXPECT_TRUE(p.at("chamber_registration_date").is_null());
  p["legal_form"] = "S.r.l.";
  p["vat_period"] = "QUARTERLY";
  p["chamber_registration_date"] = "2001-05-31";
  p["split_payment"] = true;
  auto saved = server->put("/asset/company-fiscal-profile", p, admin);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json().at("version").as_int64(), 1);
  EXPECT_EQ(saved.json().at("chamber_registration_date").as_string(), "2001-05-31");
  EXPECT_TRUE(saved.json().at("split_payment").as_bool());
  // Resending p, which still carries version 0, conflicts with the saved version 1.
  EXPECT_EQ(server->put("/asset/company-fiscal-profile", p, admin).status, 409);
  json::object bad = saved.json().as_object();
  // "YEARLY" is refused while "QUARTERLY" and the empty string are accepted.
  bad["vat_period"] = "YEARLY";
  EXPECT_EQ(server->put("/asset/company-fiscal-profile", bad, admin).status, 400);
  bad["vat_period"] = "";
  // 30 February is not a real calendar date, so the date is refused even though its format is
  // correct.
  bad["chamber_registration_date"] = "2001-02-30";
  EXPECT_EQ(server->put("/asset/company-fiscal-profile", bad, admin).status, 400);

  auto types = server->get("/asset/resource-types", admin).json();
  json::value customers;
  // If no type has type_id RTYPE003, customers stays a null value and the 201 assertion below
  // fails.
  for (const auto& t : types.as_array())
    if (t.at("type_id") == "RTYPE003") customers = t.at("id");
  auto res = server->post(
      "/asset/resources",
      {{"type_id", customers}, {"name", "Cliente Fiscale"}, {"code", {{"code_id", "CO#0901"}, {"description", ""}}}},
      admin);
  ASSERT_EQ(res.status, 201) << res.body;
  std::string path = "/asset/resources/" + std::to_string(res.json().at("id").as_int64()) + "/fiscal-profile";
  // A resource's profile starts at version 0 with its own empty fields; it does not copy the
  // company's.
  json::object rp = server->get(path, reader).json().as_object();
  EXPECT_EQ(rp.at("version").as_int64(), 0);
  EXPECT_EQ(rp.at("legal_form").as_string(), "");  // not the company's
  rp["legal_form"] = "S.p.A.";
  // reader may read this profile but not write it.
  EXPECT_EQ(server->put(path, rp, reader).status, 403);
  auto r = server->put(path, rp, admin);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json().at("legal_form").as_string(), "S.p.A.");
  EXPECT_EQ(server->get("/asset/resources/999999/fiscal-profile", admin).status, 404);
  // The profile goes with its resource rather than holding it.
  EXPECT_EQ(server->del("/asset/resources/" + std::to_string(res.json().at("id").as_int64()), admin).status, 204);
  EXPECT_EQ(server->get(path, admin).status, 404);
  // The table must be empty, which also requires that no other resource profile is left from
  // earlier in the run.
  EXPECT_EQ(server->sql("SELECT COUNT(*) FROM resource_fiscal_profile").first().integer(0), 0);
}

TEST_F(Company, TheCompanyCarriesItsOwnDocumentsOnly) {
  std::string keeper =
      server->user_with("company-docs", {"users.company.read", "documenti.documento.read", "documenti.documento.create"});
  std::string own = std::to_string(company().at("id").as_int64());
  // Uploads a document attached to the user's own company through entity_type and entity_id.
  auto up = server->upload("/documenti/documenti", {{"entity_type", "company"}, {"entity_id", own}}, "durc.pdf",
                           "%PDF-1.4 durc", keeper);
  ASSERT_EQ(up.status, 201) << up.body;
  auto listed = server->get("/documenti/documenti?entity_type=company&entity_id=" + own, keeper).json();
  EXPECT_EQ(listed.as_array().size(), 1u);
  // Appending "0" to the own id names a different company id (for example "1" becomes "10"). It
  // must be refused with a 4xx, never a 5xx.
  auto other = server->upload("/documenti/documenti", {{"entity_type", "company"}, {"entity_id", own + "0"}},
                              "altro.pdf", "%PDF-1.4 altro", keeper);
  EXPECT_GE(other.status, 400) << other.body;
  EXPECT_LT(other.status, 500) << other.body;
}

TEST_F(Company, AFreshlyPrintedPdfCarriesTheCompanyHeaderWithItsLogo) {
  // Skips the test when pdftotext is not installed, because the PDF text is read through it.
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext (poppler-utils) is needed";
  json::object c = company();
  c["company_name"] = "Carpenterie Berica S.n.c.";
  c["company_vat"] = "01234567890";
  c["company_phone"] = "0444 123456";
  ASSERT_EQ(server->put("/kuvo/company", c, admin).status, 200);
  auto asset = server->post(
      "/asset/assets",
      {{"type", "LOC"}, {"code", {{"code_id", "LO#COM001"}, {"description", "Capannone"}}}, {"parent_id", nullptr}},
      admin);
  ASSERT_EQ(asset.status, 201) << asset.body;
  std::string sheet = "/pdf/print/asset/" + std::to_string(asset.json().at("node").at("asset").at("id").as_int64());
  // Reads the current branding version before each save, so consecutive header saves never
  // conflict. A failed ASSERT inside the lambda ends only the lambda, not the test.
  auto header = [&](const char* kind, const char* text) {
    auto v = server->get("/kuvo/company/branding", admin).json().at("version");
    ASSERT_EQ(
        server->put("/kuvo/company/branding", {{"kind", kind}, {"header_text", text}, {"version", v}}, admin).status,
        200);
  };
  // Empties the reports header, which an earlier test may have set, so the sheet prints the
  // company's registry data.
  header("reports", "");
  // Prints the sheet once with the PNG logo and once with the JPEG logo.
  for (const std::string& logo : {company::demo_logo_png(), tiny_jpeg()}) {
    ASSERT_EQ(server->put("/kuvo/company/branding/logo", {{"data_base64", base64(logo)}}, admin).status, 200);
    auto pdf = server->get(sheet, admin);
    ASSERT_EQ(pdf.status, 200) << pdf.body;
    std::string text = pdf_text(pdf.body);
    EXPECT_NE(text.find("Carpenterie Berica S.n.c."), std::string::npos) << text;
    EXPECT_NE(text.find("P.IVA 01234567890"), std::string::npos) << text;
    EXPECT_NE(text.find("Tel. 0444 123456"), std::string::npos) << text;
    // The logo is embedded as an image: a JPEG as it is.
    EXPECT_NE(pdf.body.find(logo.size() < 100 ? "/DCTDecode" : "/Image"), std::string::npos);
  }
  // Header lines written for reports take the place of the registry data, and else the fiscal ones.
  header("fiscal", "Berica Carpenterie\nUfficio tecnico di Vicenza");
  // With fiscal lines set and the reports header empty, the fiscal lines replace the registry
  // data, so P.IVA disappears.
  std::string text = pdf_text(server->get(sheet, admin).body);
  EXPECT_NE(text.find("Ufficio tecnico di Vicenza"), std::string::npos) << text;
  EXPECT_EQ(text.find("P.IVA 01234567890"), std::string::npos) << text;
  // Once reports lines are set, they take precedence over the fiscal lines.
  header("reports", "Reparto manutenzione");
  text = pdf_text(server->get(sheet, admin).body);
  EXPECT_NE(text.find("Reparto manutenzione"), std::string::npos) << text;
  EXPECT_EQ(text.find("Ufficio tecnico di Vicenza"), std::string::npos) << text;
}

}  // namespace
}  // namespace keldra::test
