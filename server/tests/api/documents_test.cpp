// Documents attached to records: upload, list with expiry, download byte for byte, deletion with
// and without the file, unsafe names, the upload cap, archiving a printed PDF, other companies; and
// the same archive on a real WebDAV server (saving, testing, uploading, moving older documents).
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "api/harness.hpp"
#include "api/webdav_peer.hpp"
#include "core/clock.hpp"

namespace keldra::test {
namespace {

namespace fs = std::filesystem;

// Every byte value, so that a download that alters any of them shows.
std::string binary_bytes(std::size_t n) {
  std::string s(n, '\0');
  // Seven is odd, so within each block of 256 positions i*7 takes every byte value once, NULs and
  // high bytes included; the i/256 term shifts each later block by one, so the pattern does not
  // repeat every 256 bytes. For example i = 1 gives 7, i = 37 gives 259 & 0xff = 3, and i = 256
  // gives 1792 + 1 = 1793, whose low byte is 1.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
  return s;
}

// The regular files under `dir` (relative paths), skipping nothing: a leftover anywhere shows.
std::set<std::string> files_under(const std::string& dir) {
  // The set compares equal whatever order the directory walk yields, and relative paths let
  // snapshots taken before and after an action be compared directly.
  std::set<std::string> out;
  // The error_code overloads turn a missing or unreadable folder into an empty set instead of an
  // exception, so a store that was never created counts as holding no files.
  std::error_code ec;
  if (!fs::exists(dir, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), dir).string());
  return out;
}

// Today's business date moved by whole calendar days (never by 24-hour steps, which cross a change
// of clock time on the wrong side of midnight).
std::string day_from_today(int days) {
  // The substrings below read this as "YYYY-MM-DD": the year at 0, the month at 5, the day at 8.
  std::string today = local_date(now_unix_millis());
  std::tm t{};
  t.tm_year = std::stoi(today.substr(0, 4)) - 1900;
  t.tm_mon = std::stoi(today.substr(5, 2)) - 1;
  // The day may leave its month's range here, for example -3 on the second of a month gives -1;
  // timegm below folds that into the previous month's second-to-last day.
  t.tm_mday = std::stoi(today.substr(8, 2)) + days;
  // Noon keeps the result well inside the day; timegm reads the fields as UTC, which has no clock
  // changes.
  t.tm_hour = 12;
  ::timegm(&t);  // brings the day back into its month and year
  char buf[16];
  // strftime formats the fields timegm normalized in place, not the raw sums set above.
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &t);
  return buf;
}

// Reads the whole file in binary mode so the bytes compare exactly with an upload; a file that
// cannot be opened gives an empty string.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One server, user, asset and category serve the whole suite through the static members, so
// documents pile up across tests and each test compares counts and file sets taken before and
// after its own actions rather than absolute totals.
class Docs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaving server null here makes SetUp skip every test of the suite.
    if (postgres_wanted() && !postgres_available()) return;
    // A small cap so that an oversized file is cheap to send.
    server = new TestServer(
        TestServer::Options{{{"KELDRA_UPLOAD_MAX_MB", "1"}, {"KELDRA_PEER_PRIVATE_HOSTS", "true"}}, true});
    // The user holds only the permissions these tests use; pdf.document.create is what lets a
    // print be archived.
    token = server->user_with("archivista",
                              {"documenti.documento.read", "documenti.documento.create", "documenti.documento.delete",
                               "documenti.categoria.read", "documenti.categoria.create", "asset.asset.read",
                               "workorder.workorder.read", "pdf.document.create"});
    // The asset tree's first entry is the record every document of this suite hangs on, so the
    // demo data must hold at least one asset.
    auto tree = server->get("/asset/assets", token).json();
    asset = tree.as_array().at(0).at("asset").at("id").as_int64();
    // The category's code DURC later shows up as categoria_codice and as the last folder segment
    // of a document filed under it.
    auto cat = server->post("/documenti/categorie", {{"codice", "DURC"}, {"nome", "Regolarità contributiva"}}, token);
    EXPECT_EQ(cat.status, 201) << cat.body;
    category = cat.json().at("id").as_int64();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server) GTEST_SKIP() << "KELDRA_TEST_PG is not set";
  }

  // fields is taken by value, so the record fields appended here never reach the caller's list,
  // and every document lands on the shared asset.
  static Reply attach(const std::string& name, const std::string& bytes,
                      std::vector<std::pair<std::string, std::string>> fields = {}) {
    fields.emplace_back("entity_type", "asset");
    fields.emplace_back("entity_id", std::to_string(asset));
    return server->upload("/documenti/documenti", fields, name, bytes, token);
  }
  // The status check is non-fatal, so a failed request still goes on to parse its body.
  static json::array listed(const std::string& query) {
    auto r = server->get("/documenti/documenti?" + query, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().as_array();
  }
  static std::string of_asset() { return "entity_type=asset&entity_id=" + std::to_string(asset); }
  // The folder the local store writes under; files_under on it snapshots every stored file.
  static std::string store() { return server->state_dir() + "/documents"; }

  static inline TestServer* server = nullptr;
  static inline std::string token;
  static inline std::int64_t asset = 0, category = 0;
};

TEST_F(Docs, AnUploadedFileComesBackByteForByteAndItsDeletionKeepsOrRemovesTheFile) {
  // 70,000 bytes covers every byte value many times over while staying far under the 1 MB cap set
  // for the suite.
  std::string bytes = binary_bytes(70'000);
  auto up = attach("Certificato di collaudo.pdf", bytes,
                   {{"titolo", "Collaudo pompa"},
                    {"categoria_id", std::to_string(category)},
                    {"numero_documento", "C-17"},
                    {"data_documento", "2026-11-03"},
                    {"tags", "collaudo, pompa"}});
  ASSERT_EQ(up.status, 201) << up.body;
  json::object doc = up.json().as_object();
  EXPECT_EQ(doc.at("titolo"), "Collaudo pompa");
  EXPECT_EQ(doc.at("file_name"), "Certificato di collaudo.pdf");
  EXPECT_EQ(doc.at("file_size"), 70'000);
  EXPECT_EQ(doc.at("categoria_codice"), "DURC");
  EXPECT_EQ(doc.at("entity_type"), "asset");
  EXPECT_EQ(doc.at("entity_id"), asset);
  // Category and record identifier are in the folder the archive shows.
  std::string folder(doc.at("cartella").as_string());
  // The folder starts with the record's area and ends with the category code, with the record's
  // own segment between them.
  EXPECT_TRUE(folder.starts_with("Tecnico/Asset/")) << folder;
  EXPECT_TRUE(folder.ends_with("/DURC")) << folder;

  std::string id = std::to_string(doc.at("id").as_int64());
  auto down = server->get("/documenti/documenti/" + id + "/download", token);
  ASSERT_EQ(down.status, 200);
  // A plain comparison keeps a failure message short instead of printing two 70,000-byte strings.
  EXPECT_TRUE(down.body == bytes) << "the download differs from the upload";
  EXPECT_NE(down.headers["content-disposition"].find("filename=\"Certificato di collaudo.pdf\""), std::string::npos)
      << down.headers["content-disposition"];

  // Deleting only the record keeps the file in the archive; purging removes it.
  auto kept = attach("tenuto.txt", "resta nell'archivio");
  auto gone = attach("rimosso.txt", "sparisce");
  // Taken after both uploads, so any later change in the store comes from the two deletions alone.
  auto files_before = files_under(store());
  ASSERT_EQ(server->del("/documenti/documenti/" + std::to_string(kept.json().at("id").as_int64()), token).status, 204);
  // A delete without purge_file drops the record but leaves the set of files unchanged.
  EXPECT_EQ(files_under(store()), files_before);
  ASSERT_EQ(
      server->del("/documenti/documenti/" + std::to_string(gone.json().at("id").as_int64()) + "?purge_file=true", token)
          .status,
      204);
  // The purge removes exactly one file; sizes are compared because the stored names are chosen by
  // the server.
  EXPECT_EQ(files_under(store()).size(), files_before.size() - 1);
  // The purged record no longer matches a search for its name either.
  auto left = listed(of_asset() + "&q=rimosso");
  EXPECT_TRUE(left.empty());
  auto audit =
      server->sql("SELECT operation FROM audit_log WHERE app = 'documenti' AND model = 'Documento' AND object_id = ?",
                  {doc.at("id").as_int64()});
  // The first document was uploaded once and downloaded once, so exactly two rows; the second row
  // is the download, logged as an export.
  ASSERT_EQ(audit.rows.size(), 2u);  // the upload and the download
  EXPECT_EQ(audit.rows[1].text(0), "EXPORT");
}

TEST_F(Docs, ExpiryIsCountedInDaysFromTodayAndFiltersTheList) {
  struct Case {
    int days;
    const char* name;
  };
  // Today, past, within the 60-day window and beyond it cover each side of the filter's bound.
  const Case cases[] = {{0, "oggi.txt"}, {-3, "scaduto.txt"}, {45, "fra45.txt"}, {120, "lontano.txt"}};
  for (const auto& c : cases)
    ASSERT_EQ(attach(c.name, "x", {{"data_scadenza", day_from_today(c.days)}, {"tags", "scadenze"}}).status, 201);
  // A document without data_scadenza must list a null days_to_expiry and stay out of any expiry
  // filter.
  ASSERT_EQ(attach("senza.txt", "x", {{"tags", "scadenze"}}).status, 201);
  std::map<std::string, json::value> days;
  for (const auto& d : listed(of_asset() + "&q=scadenze"))
    days[std::string(d.at("file_name").as_string())] = d.at("days_to_expiry");
  // Each document's days_to_expiry equals the calendar-day offset it was given, so the server
  // counts whole days from the same today.
  for (const auto& c : cases) EXPECT_EQ(days[c.name], c.days) << c.name;
  EXPECT_TRUE(days["senza.txt"].is_null());

  std::set<std::string> within;
  for (const auto& d : listed(of_asset() + "&q=scadenze&expiring_within_days=60"))
    within.insert(std::string(d.at("file_name").as_string()));
  // The window bounds only the upper side: the document expired three days ago is kept, and only
  // the one 120 days off drops out.
  EXPECT_EQ(within, (std::set<std::string>{"oggi.txt", "scaduto.txt", "fra45.txt"}));
  // With 0 the bound is inclusive: the document due today and the expired one remain, hence two.
  EXPECT_EQ(listed(of_asset() + "&q=scadenze&expiring_within_days=0").size(), 2u);

  // The home's alerts count by the days the archive shows (the demo data's certificate that
  // expired ten days ago among them): expired below 0, due within 30 days from 0 on.
  std::int64_t expired = 0, soon = 0;
  // An empty query lists every document the user can see, the demo data's included.
  for (const auto& d : listed(""))
    if (d.at("days_to_expiry").is_int64()) {
      std::int64_t n = d.at("days_to_expiry").as_int64();
      (n < 0 ? expired : soon) += n <= 30 ? 1 : 0;
    }
  // At least this test's document three days past and the demo data's certificate are expired.
  ASSERT_GE(expired, 2);
  std::map<std::string, std::string> alerts;
  json::value listed_alerts = server->get("/alerts", token).json();
  for (const auto& a : listed_alerts.as_array())
    if (a.at("screen") == "documenti") alerts[std::string(a.at("severity").as_string())] = a.at("detail").as_string();
  // The home's counts must match what the list shows exactly; at two or more expired the plural
  // sentence applies.
  EXPECT_EQ(alerts["danger"], std::to_string(expired) + " documenti dell'archivio sono scaduti.");
  EXPECT_EQ(alerts["warning"], std::to_string(soon) + " documenti scadono entro 30 giorni.");
}

// The home counts what the archive shows expired, for whoever sees it: one who reads an asset
// but not the archive sees its certificate expired ten days ago on the asset, and so on his home.
TEST_F(Docs, TheHomeCountsExpiredDocumentsOfTheRecordsOneReads) {
  // Collects the archive's alerts as the given user's home shows them, keyed by severity.
  auto alerts_of = [](const std::string& who) {
    std::map<std::string, std::string> out;
    json::value alerts = server->get("/alerts", who).json();
    for (const auto& a : alerts.as_array())
      if (a.at("screen") == "documenti") out[std::string(a.at("severity").as_string())] = a.at("detail").as_string();
    return out;
  };
  // The technician reads assets but not the archive; nobody reads neither.
  std::string technician = server->user_with("tecnico-scadenze", {"asset.asset.read"});
  std::string nobody = server->user_with("senza-asset", {"timesheet.punch.create"});
  // Counts expired documents on the shared asset as the given user sees them; the listing is
  // filtered by that record, and such a listing answers 200 even to a user for whom the unfiltered
  // archive is 403.
  auto count = [&](const std::string& who) {
    std::int64_t n = 0;
    auto r = server->get("/documenti/documenti?" + of_asset(), who);
    EXPECT_EQ(r.status, 200) << r.body;
    json::value docs = r.json();
    for (const auto& d : docs.as_array())
      if (d.at("days_to_expiry").is_int64() && d.at("days_to_expiry").as_int64() < 0) ++n;
    return n;
  };
  // Counted first because earlier tests may already have added expired documents to the asset.
  std::int64_t before = count(technician);
  auto up = attach("certificato-scaduto.txt", "x", {{"data_scadenza", day_from_today(-10)}});
  ASSERT_EQ(up.status, 201) << up.body;
  EXPECT_EQ(up.json().at("days_to_expiry"), -10);
  // The new document is visible to the technician only through the asset he reads.
  ASSERT_EQ(count(technician), before + 1);
  // The assets' expired documents, as the archive lists them to its keeper.
  std::int64_t expired = 0;
  // The keeper's view of every asset's expired documents is the figure the technician's home
  // should show, since he reads assets.
  for (const auto& d : listed(""))
    if (d.at("entity_type") == "asset" && d.at("days_to_expiry").is_int64() && d.at("days_to_expiry").as_int64() < 0)
      ++expired;
  auto seen = alerts_of(technician);
  // Exactly one expired document takes the singular sentence, any other count the plural one.
  EXPECT_EQ(seen["danger"], expired == 1 ? "Un documento dell'archivio è scaduto."
                                         : std::to_string(expired) + " documenti dell'archivio sono scaduti.");
  // A user who reads no record gets no archive alert at all, not even one with a zero count.
  EXPECT_TRUE(alerts_of(nobody).empty());
  // The archive itself stays closed to him.
  EXPECT_EQ(server->get("/documenti/documenti", technician).status, 403);
}

TEST_F(Docs, UnsafeNamesAreStoredUnderTheirSafeBaseName) {
  struct Case {
    std::string sent, stored;
  };
  // Path parts in either slash style are dropped, control bytes such as 0x01, 0x1b and 0x7f are
  // removed, and leading dots left after the base name go too.
  const Case cases[] = {
      {"../../etc/passwd.txt", "passwd.txt"},
      {"..\\..\\boot.txt", "boot.txt"},
      {"re\x01po\x1brt\x7f.txt", "report.txt"},
      {"/tmp/..nascosto.txt", "nascosto.txt"},
  };
  for (const auto& c : cases) {
    auto r = attach(c.sent, "contenuto");
    // Every case must still be accepted; the cleaned name is what is kept, not a refusal.
    ASSERT_EQ(r.status, 201) << c.stored << " " << r.body;
    EXPECT_EQ(r.json().at("file_name").as_string(), c.stored);
  }
  // Everything stayed inside the archive folder, under names without control characters.
  for (const auto& f : files_under(store()))
    for (unsigned char ch : f) EXPECT_GE(ch, 0x20) << f;
  // Neither traversal target exists outside the store after the uploads.
  EXPECT_FALSE(fs::exists(server->state_dir() + "/../etc/passwd.txt"));
  EXPECT_FALSE(fs::exists(store() + "/../boot.txt"));
  // A name without an accepted extension is refused.
  auto refused = attach("programma.exe", "MZ");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json().at("details").at("field"), "file");
}

TEST_F(Docs, AnOversizedUploadIsRefusedAndLeavesNothingBehind) {
  // Snapshots of files and records so the refusal can be shown to leave neither behind.
  auto files_before = files_under(store());
  auto count_before = listed(of_asset()).size();
  // Just over the cap (the form fits in the request limit), and far over it (cut by the transport).
  for (std::size_t size : {std::size_t(1024 * 1024 + 1), std::size_t(3 * 1024 * 1024)}) {
    auto r = attach("grande.pdf", std::string(size, 'a'));
    EXPECT_EQ(r.status, 413) << size;
    EXPECT_EQ(r.error(), "payload_too_large") << size;
  }
  // No partial file remains from either refused upload.
  EXPECT_EQ(files_under(store()), files_before);
  // And no record was created for them.
  EXPECT_EQ(listed(of_asset()).size(), count_before);
}

TEST_F(Docs, APrintedWorkOrderIsArchivedAmongItsDocuments) {
  auto list = server->get("/workorder/workorders", token).json().as_array();
  ASSERT_FALSE(list.empty());
  std::int64_t wo = list.at(0).at("id").as_int64();
  // archive=true both returns the PDF and files it as a document of the work order.
  auto printed = server->get("/pdf/print/workorder/" + std::to_string(wo) + "?archive=true", token);
  ASSERT_EQ(printed.status, 200) << printed.body;
  auto docs = listed("entity_type=workorder&entity_id=" + std::to_string(wo));
  // Exactly one document hangs on that work order, so no other test may successfully archive a
  // print of it.
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_TRUE(std::string(docs[0].at("file_name").as_string()).ends_with(".pdf"));
  EXPECT_TRUE(std::string(docs[0].at("cartella").as_string()).starts_with("Tecnico/WorkOrder/"));
  auto down = server->get("/documenti/documenti/" + std::to_string(docs[0].at("id").as_int64()) + "/download", token);
  EXPECT_EQ(down.body.substr(0, 5), "%PDF-");
  // The archived file holds the very bytes the print returned.
  EXPECT_EQ(down.body, printed.body);
}

// A write that fails after the file was stored (here the record itself is refused by the
// database) leaves no file: for an upload and for a print archived within the print's own write.
TEST_F(Docs, AWriteThatFailsLeavesNoStoredFileBehind) {
  // The other database lacks the function-and-trigger form, so each gets its own way of refusing
  // every insert into the document table.
  if (postgres_wanted()) {
    server->sql(
        "CREATE FUNCTION refuse_document() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'rifiutato'; END $$ "
        "LANGUAGE plpgsql");
    server->sql(
        "CREATE TRIGGER refuse_document AFTER INSERT ON documenti_documento FOR EACH ROW EXECUTE FUNCTION "
        "refuse_document()");
  } else {
    server->sql(
        "CREATE TRIGGER refuse_document AFTER INSERT ON documenti_documento BEGIN SELECT RAISE(ABORT, "
        "'rifiutato'); END");
  }
  // Snapshots taken with the trigger in place, before the two writes that must fail.
  auto files_before = files_under(store());
  auto count_before = listed("").size();
  // Refused by a trigger: a conflict on one database, a failure on the other.
  EXPECT_GE(attach("respinto.pdf", "%PDF-1.4 respinto").status, 409);
  auto list = server->get("/workorder/workorders", token).json().as_array();
  ASSERT_FALSE(list.empty());
  auto printed =
      server->get("/pdf/print/workorder/" + std::to_string(list.at(0).at("id").as_int64()) + "?archive=true", token);
  // The whole print fails, not only its archiving, because the record is written within the
  // print's own write.
  EXPECT_GE(printed.status, 409) << printed.body;
  // Dropped so later tests on the shared server can create documents again.
  server->sql(postgres_wanted() ? "DROP TRIGGER refuse_document ON documenti_documento"
                                : "DROP TRIGGER refuse_document");
  // The file written before the refused insert was removed for both writes.
  EXPECT_EQ(files_under(store()), files_before);
  EXPECT_EQ(listed("").size(), count_before);
}

TEST_F(Docs, AnotherCompanysDocumentsAndDocumentsOfUnreadableRecordsAreNotThere) {
  auto up = attach("riservato.txt", "solo per noi");
  ASSERT_EQ(up.status, 201);
  std::string path = "/documenti/documenti/" + std::to_string(up.json().at("id").as_int64());
  std::string out;
  // The command prints the new company's id on the first line of its output, which the user
  // creation below takes.
  ASSERT_EQ(server->cli({"company", "add", "Altra Officina S.r.l."}, "", &out), 0) << out;
  std::string stranger =
      server->user_with("doc-stranger", {"documenti.documento.read", "documenti.documento.delete", "asset.asset.read"},
                        {"--company-id", out.substr(0, out.find('\n'))});
  // This user reads the archive but not assets, so documents on assets stay hidden from him.
  std::string no_assets = server->user_with("doc-no-assets", {"documenti.documento.read"});
  // Another company's user gets 404, not 403, so the document is not even revealed to exist, and
  // the purge is not carried out.
  EXPECT_EQ(server->del(path + "?purge_file=true", stranger).status, 404);
  // Both users see an empty archive: one through the company, the other through the records he
  // cannot read.
  for (const std::string& who : {stranger, no_assets}) {
    EXPECT_EQ(server->get(path + "/download", who).status, 404);
    auto all = server->get("/documenti/documenti", who);
    ASSERT_EQ(all.status, 200) << all.body;
    EXPECT_TRUE(all.json().as_array().empty()) << all.body;
  }
  // The owner can still download, so the stranger's purge removed neither record nor file.
  EXPECT_EQ(server->get(path + "/download", token).status, 200);
}

TEST_F(Docs, TheArchiveComesInPagesWithTheirHeaders) {
  // Five documents at two per page give pages of 2, 2 and 1.
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(attach("pagina" + std::to_string(i) + ".txt", "x", {{"tags", "pagine"}}).status, 201);
  std::vector<std::int64_t> seen;
  std::string next;
  // Four rounds leave one spare; the loop ends as soon as a page carries no next cursor.
  for (int page = 0; page < 4; ++page) {
    auto r = server->get("/documenti/documenti?q=pagine&limit=2&count=true" + (next.empty() ? "" : "&cursor=" + next),
                         token);
    ASSERT_EQ(r.status, 200) << r.body;
    // count=true makes every page carry the total of all matches, not the size of that page.
    EXPECT_EQ(r.headers["x-total-count"], "5") << page;
    json::value page_rows = r.json();
    for (const auto& d : page_rows.as_array()) seen.push_back(d.at("id").as_int64());
    next = r.headers["x-next-cursor"];
    if (next.empty()) break;
    // The Link header carries the same cursor as x-next-cursor.
    EXPECT_NE(r.headers["link"].find("cursor=" + next), std::string::npos) << r.headers["link"];
  }
  // Every document once, newest first, and the last page says no more follow.
  ASSERT_EQ(seen.size(), 5u);
  // Reading the ids in reverse must give ascending order, so the pages list higher ids first.
  EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
  EXPECT_TRUE(next.empty());
  // A cursor that cannot be read is refused with the field named, instead of being ignored.
  auto bad = server->get("/documenti/documenti?cursor=zz", token);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.json().at("details").at("field"), "cursor");
}

// A quote's revision "QT-…/R1" is one folder holding its whole number, not an "R1" that every
// first revision would share.
TEST_F(Docs, ARevisionNumberKeepsItsWholeNumberInTheFolder) {
  // The demo data's quotes whose numbers hold a revision suffix after a slash.
  auto quotes = server->sql("SELECT id, quote_number FROM sales_quote WHERE quote_number LIKE '%/R%' ORDER BY id");
  ASSERT_FALSE(quotes.rows.empty()) << "the demo data has a family of revisions";
  std::string seller = server->user_with("doc-seller", {"documenti.documento.create", "sales.quote.read"});
  std::set<std::string> folders;
  for (const auto& q : quotes.rows) {
    auto r = server->upload("/documenti/documenti", {{"entity_type", "quote"}, {"entity_id", q.text(0)}}, "offerta.pdf",
                            "%PDF-1.4", seller);
    ASSERT_EQ(r.status, 201) << r.body;
    std::string number = q.text(1), flat = number;
    // Each slash becomes a dash, so a number such as "A/R1" gives the single folder "A-R1".
    std::replace(flat.begin(), flat.end(), '/', '-');
    std::string folder(r.json().at("cartella").as_string());
    // With no category sent, the document files under DOC inside the quote's folder.
    EXPECT_EQ(folder, "Vendite/Preventivi/" + flat + "/DOC") << number;
    folders.insert(folder);
  }
  // One folder per quote: no two revisions share a folder.
  EXPECT_EQ(folders.size(), quotes.rows.size());
}

// One store serves the installation; a company's files keep to the company's own folder, and
// only a superuser may point the store elsewhere.
TEST_F(Docs, CompaniesKeepToTheirOwnFoldersAndOnlyASuperuserMovesTheStore) {
  std::string out;
  ASSERT_EQ(server->cli({"company", "add", "Seconda Officina S.r.l."}, "", &out), 0) << out;
  // The first output line is the new company's id.
  std::string company = out.substr(0, out.find('\n'));
  std::string other = server->user_with("doc-other-admin",
                                        {"documenti.settings.read", "documenti.settings.update",
                                         "documenti.documento.read", "documenti.documento.create"},
                                        {"--company-id", company});
  // A local store in another folder, which this company's administrator must not be able to set.
  json::object elsewhere{{"backend", "LOCAL"}, {"local_dir", server->state_dir() + "/altrove"}};
  // Testing and saving are both forbidden to him, even though he holds the settings permissions.
  EXPECT_EQ(server->post("/documenti/storage/config/test", elsewhere, other).status, 403);
  EXPECT_EQ(server->put("/documenti/storage/config", elsewhere, other).status, 403);
  // Nothing was saved: the configuration still comes from the server's environment.
  EXPECT_EQ(server->get("/documenti/storage/config", other).json().at("source"), "environment");

  auto mine = attach("nostro.txt", "della prima azienda");
  // No entity fields are sent, so the document goes to the general folder checked at the end.
  auto theirs = server->upload("/documenti/documenti", {}, "loro.txt", "della seconda azienda", other);
  ASSERT_EQ(mine.status, 201) << mine.body;
  ASSERT_EQ(theirs.status, 201) << theirs.body;
  auto key_of = [](const Reply& r) {
    return server->sql("SELECT company_id, file_key FROM documenti_documento WHERE id = ?",
                       {r.json().at("id").as_int64()});
  };
  for (const Reply* r : {&mine, &theirs}) {
    auto row = key_of(*r);
    std::string key = row.first().text(1);
    // Each stored key begins with its own company's folder, "Azienda-" followed by the company id.
    EXPECT_TRUE(key.starts_with("Azienda-" + row.first().text(0) + "/")) << key;
    // The file lies at that key under the one shared store and holds its own company's content.
    EXPECT_EQ(file_text(fs::path(store()) / key), r == &mine ? "della prima azienda" : "della seconda azienda");
  }
  // The two documents belong to different companies, so the two keys start in different folders.
  EXPECT_NE(key_of(mine).first().text(0), key_of(theirs).first().text(0));
  // The folder the archive shows stays the company's own layout.
  EXPECT_TRUE(std::string(theirs.json().at("cartella").as_string()).starts_with("Amministrazione/Generale/"));
}

// ---- on a real WebDAV server ----

class DocWebDav : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (postgres_wanted() && !postgres_available()) return;
    // The WebDAV peers listen on loopback.
    server = new TestServer(TestServer::Options{{{"KELDRA_PEER_PRIVATE_HOSTS", "true"}}});
    token = server->admin_token();
    // The code LO#DAV001 reappears in the blocked folder path of the migration test.
    auto r =
        server->post("/asset/assets",
                     {{"type", "LOC"}, {"code", {{"code_id", "LO#DAV001"}, {"description", "Sede WebDAV"}}}}, token);
    EXPECT_EQ(r.status, 201) << r.body;
    // The create reply nests the asset under "node", unlike the tree listing.
    asset = r.json().at("node").at("asset").at("id").as_int64();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server) GTEST_SKIP() << "KELDRA_TEST_PG is not set";
    // Each test starts on the server's own disk.
    ASSERT_EQ(server->put("/documenti/storage/config", {{"backend", "LOCAL"}}, token).status, 200);
  }

  // The peer's files then lie under the "Keldra" folder inside its own directory.
  static json::object form(const WebDavPeer& peer, const std::string& password) {
    return {{"backend", "NEXTCLOUD"},
            {"nextcloud_url", peer.url()},
            {"nextcloud_user", peer.options().user},
            {"nextcloud_password", password},
            {"nextcloud_root", "Keldra"}};
  }
  static Reply attach(const std::string& name, const std::string& bytes) {
    return server->upload("/documenti/documenti", {{"entity_type", "asset"}, {"entity_id", std::to_string(asset)}},
                          name, bytes, token);
  }
  static std::string download(const json::value& doc) {
    auto r = server->get("/documenti/documenti/" + std::to_string(doc.at("id").as_int64()) + "/download", token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  }
  static json::object status() { return server->get("/documenti/storage", token).json().as_object(); }
  static std::string key_of(const json::value& doc) {
    return server->sql("SELECT file_key FROM documenti_documento WHERE id = ?", {doc.at("id").as_int64()})
        .first()
        .text(0);
  }
  // The folder of the administrator's company inside every store.
  static std::string company_folder() {
    return "Azienda-" +
           server->sql("SELECT company_id FROM documenti_documento ORDER BY id DESC LIMIT 1").first().text(0);
  }

  static inline TestServer* server = nullptr;
  static inline std::string token;
  static inline std::int64_t asset = 0;
};

TEST_F(DocWebDav, TheConfigurationIsTestedSavedWithItsPasswordSealedAndTakesNewUploads) {
  WebDavPeer peer;
  ASSERT_TRUE(peer.running()) << peer.log();
  // A wrong password is a failed test, not a failed request: 200 with ok false and the peer's 401
  // in the message.
  auto wrong = server->post("/documenti/storage/config/test", form(peer, "sbagliata"), token);
  ASSERT_EQ(wrong.status, 200) << wrong.body;
  EXPECT_EQ(wrong.json().at("ok"), false);
  EXPECT_NE(std::string(wrong.json().at("message").as_string()).find("401"), std::string::npos) << wrong.body;
  auto ok = server->post("/documenti/storage/config/test", form(peer, peer.options().password), token);
  EXPECT_EQ(ok.json().at("ok"), true) << ok.body;

  // Saving with the correct password makes the saved configuration take over from the environment.
  auto saved = server->put("/documenti/storage/config", form(peer, peer.options().password), token);
  ASSERT_EQ(saved.status, 200) << saved.body;
  json::object c = saved.json().as_object();
  EXPECT_EQ(c.at("source"), "saved");
  EXPECT_EQ(c.at("password_set"), true);
  // The reply tells only that a password is set, never the password itself.
  EXPECT_FALSE(c.contains("nextcloud_password"));
  EXPECT_EQ(saved.body.find(peer.options().password), std::string::npos);
  auto stored = server->sql("SELECT value FROM settings WHERE key = 'documents.storage'");
  // The stored setting must not contain the password in plain text.
  EXPECT_EQ(stored.first().text(0).find(peer.options().password), std::string::npos) << "stored in clear";
  // An empty password keeps the stored one.
  auto again = server->put("/documenti/storage/config", form(peer, ""), token);
  EXPECT_EQ(again.json().at("password_set"), true);
  // This test endpoint needs no body and uses the saved configuration, stored password included.
  EXPECT_EQ(server->post("/documenti/storage/test", json::object{}, token).json().at("ok"), true);

  std::string bytes = binary_bytes(5000);
  auto up = attach("schema elettrico.pdf", bytes);
  ASSERT_EQ(up.status, 201) << up.body;
  std::string folder(up.json().at("cartella").as_string());
  auto on_peer = files_under(peer.folder());
  ASSERT_EQ(on_peer.size(), 1u);
  // The file lies on the peer at the configured root joined to the document's key.
  EXPECT_EQ(*on_peer.begin(), "Keldra/" + key_of(up.json())) << *on_peer.begin();
  // The key is the company folder, then the folder the archive shows, then the file.
  EXPECT_TRUE(key_of(up.json()).starts_with(company_folder() + "/" + folder + "/")) << key_of(up.json());
  EXPECT_EQ(download(up.json()), bytes);
  EXPECT_EQ(status().at("backend"), "nextcloud");
  // The peer goes away with this test: so does the file.
  ASSERT_EQ(
      server->del("/documenti/documenti/" + std::to_string(up.json().at("id").as_int64()) + "?purge_file=true", token)
          .status,
      204);
  // The purge deleted the file on the peer as well, leaving its folder empty.
  EXPECT_TRUE(files_under(peer.folder()).empty());
}

TEST_F(DocWebDav, OlderDocumentsOnDiskMoveToTheNewStoreAndAFailingPeerLeavesThemReadable) {
  auto cat = server->post("/documenti/categorie", {{"codice", "RIS"}, {"nome", "Riservati"}}, token);
  ASSERT_EQ(cat.status, 201) << cat.body;
  std::string small = binary_bytes(3000), large = binary_bytes(60'000);
  // Both documents are stored on the local disk before any peer exists.
  auto a = attach("piccolo.pdf", small).json();
  auto b = server
               ->upload("/documenti/documenti",
                        {{"entity_type", "asset"},
                         {"entity_id", std::to_string(asset)},
                         {"categoria_id", std::to_string(cat.json().at("id").as_int64())}},
                        "grande.pdf", large, token)
               .json();

  WebDavPeer peer;
  ASSERT_TRUE(peer.running()) << peer.log();
  // The peer cannot write the folder of one category: that document's move fails half-way.
  fs::path blocked = fs::path(peer.folder()) / "Keldra" / company_folder() / "Tecnico/Asset/LO#DAV001/RIS";
  fs::create_directories(blocked);
  // Every folder above the blocked one stays writable, whatever create_directories set, so only
  // the RIS folder refuses writes.
  for (fs::path p = blocked.parent_path(); p != fs::path(peer.folder()); p = p.parent_path())
    fs::permissions(p, fs::perms::all);
  // Read and execute without write: the peer can list the folder but cannot create files in it.
  fs::permissions(blocked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  ASSERT_EQ(server->put("/documenti/storage/config", form(peer, peer.options().password), token).status, 200);
  // After switching stores nothing is in the new store yet; both documents count as legacy and
  // still lie on disk.
  EXPECT_EQ(status().at("documents_current"), 0);
  EXPECT_EQ(status().at("documents_legacy"), 2);

  auto first = server->post("/documenti/storage/migrate", json::object{}, token);
  ASSERT_EQ(first.status, 200) << first.body;
  json::value result = first.json();
  // One document fails, named in the list, while the other still moves.
  ASSERT_EQ(result.at("failed").as_array().size(), 1u) << first.body;
  EXPECT_NE(std::string(result.at("failed").at(0).as_string()).find("grande.pdf"), std::string::npos);
  EXPECT_EQ(result.at("moved"), 1);
  EXPECT_EQ(result.at("remaining"), 1);
  EXPECT_EQ(download(a), small);
  // The failed document is still served from its old place on disk.
  EXPECT_EQ(download(b), large);  // still on disk
  // Only the moved document's copy is on the peer; the failed upload left nothing there.
  EXPECT_EQ(files_under(peer.folder()).size(), 1u) << "a partial upload stayed on the peer";

  // Write access restored, a second migration picks up only what remains.
  fs::permissions(blocked, fs::perms::all);
  auto second = server->post("/documenti/storage/migrate", json::object{}, token);
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(second.json().at("moved"), 1) << second.body;
  EXPECT_EQ(second.json().at("remaining"), 0);
  EXPECT_TRUE(second.json().at("failed").as_array().empty());
  EXPECT_EQ(download(a), small);
  EXPECT_EQ(download(b), large);
  // The old files left the disk once their copies were checked.
  EXPECT_TRUE(files_under(server->state_dir() + "/documents").empty());
  EXPECT_EQ(status().at("documents_legacy"), 0);
  EXPECT_EQ(status().at("documents_current"), 2);
}

// A stored password goes only to the server and user it was given for: a test or a save that
// names another server or another user with an empty password is refused before any request.
TEST_F(DocWebDav, AStoredPasswordIsNeverSentToAnotherServerOrUser) {
  WebDavPeer archive, stranger;
  ASSERT_TRUE(archive.running() && stranger.running()) << archive.log() << stranger.log();
  ASSERT_EQ(server->put("/documenti/storage/config", form(archive, archive.options().password), token).status, 200);
  struct Case {
    const char* what;
    std::string url, user;
    const WebDavPeer* asked;
  };
  // The last case points at a port where no peer of this test listens, so no request log is
  // checked for it.
  const Case cases[] = {
      {"another server", stranger.url(), archive.options().user, &stranger},
      {"another user", archive.url(), "intruso", &archive},
      {"another port of the same host", "http://127.0.0.1:1", archive.options().user, nullptr},
  };
  for (const auto& c : cases) {
    // The peer's request log before the attempt, compared afterwards to show it was never
    // contacted.
    std::string seen = c.asked ? c.asked->requests() : "";
    // An empty password would fall back on the stored one, which is exactly what must be refused
    // when the server or user differs.
    json::object f = form(archive, "");
    f["nextcloud_url"] = c.url;
    f["nextcloud_user"] = c.user;
    // The test endpoint and the save endpoint apply the same rule.
    for (const char* method : {"POST", "PUT"}) {
      auto r = std::string(method) == "POST" ? server->post("/documenti/storage/config/test", f, token)
                                             : server->put("/documenti/storage/config", f, token);
      // Refused as a request error naming the password field, not reported as a failed connection
      // test.
      EXPECT_EQ(r.status, 400) << c.what << " " << method << " " << r.body;
      EXPECT_EQ(r.json().at("details").at("field"), "nextcloud_password") << c.what;
      EXPECT_NE(r.json().at("message").as_string().find("password"), std::string::npos) << r.body;
    }
    if (c.asked) {
      EXPECT_EQ(c.asked->requests(), seen) << c.what << ": the peer was asked";
    }
  }
  // The refused saves left the stored server and user unchanged.
  auto config = server->get("/documenti/storage/config", token).json();
  EXPECT_EQ(std::string(config.at("nextcloud_url").as_string()), archive.url());
  EXPECT_EQ(std::string(config.at("nextcloud_user").as_string()), archive.options().user);
  // The same server and user keep it; a typed password goes anywhere it is given for.
  EXPECT_EQ(server->post("/documenti/storage/config/test", form(archive, ""), token).json().at("ok"), true);
  json::object typed = form(stranger, stranger.options().password);
  // A password typed in the form may be tested against any server.
  EXPECT_EQ(server->post("/documenti/storage/config/test", typed, token).json().at("ok"), true);
}

// Files move from any store to any other, each copy read back and compared before the old file
// goes: disk, then one WebDAV server, another root folder on it, the other server, disk again.
// Until moved, every file stays readable where it is, and the status counts each store. Each round
// runs on a server of its own, so that the counts are this test's alone.
TEST(DocWebDavMoves, FilesMoveBetweenEveryKindOfStoreAndStayReadableUntilMoved) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  using Server = WebDavPeer::Server;
  // Each kind of peer server serves both as the source and as the target of a move.
  for (auto [first, second] :
       {std::pair{Server::kApache, Server::kRclone}, std::pair{Server::kRclone, Server::kApache}}) {
    WebDavPeer one(WebDavPeer::Options{.server = first}), two(WebDavPeer::Options{.server = second});
    ASSERT_TRUE(one.running() && two.running()) << one.log() << two.log();
    TestServer server(TestServer::Options{{{"KELDRA_PEER_PRIVATE_HOSTS", "true"}}});  // peers on loopback
    std::string token = server.admin_token();
    auto form = [](const WebDavPeer& peer, const std::string& root) {
      return json::object{{"backend", "NEXTCLOUD"},
                          {"nextcloud_url", peer.url()},
                          {"nextcloud_user", peer.options().user},
                          {"nextcloud_password", peer.options().password},
                          {"nextcloud_root", root}};
    };
    auto status = [&] { return server.get("/documenti/storage", token).json().as_object(); };
    auto download = [&](const json::value& doc) {
      return server.get("/documenti/documenti/" + std::to_string(doc.at("id").as_int64()) + "/download", token).body;
    };
    auto key_of = [&](const json::value& doc) {
      return server.sql("SELECT file_key FROM documenti_documento WHERE id = ?", {doc.at("id").as_int64()})
          .first()
          .text(0);
    };
    // Each document kept with its bytes, so every read can be compared with the upload; sizes 1,
    // 4,000 and 90,000 cover a tiny and a larger file.
    std::vector<std::pair<json::value, std::string>> docs;
    for (std::size_t size : {std::size_t(1), std::size_t(4000), std::size_t(90'000)}) {
      std::string bytes = binary_bytes(size);
      auto up = server.upload("/documenti/documenti", {}, "viaggio-" + std::to_string(size) + ".pdf", bytes, token);
      ASSERT_EQ(up.status, 201) << up.body;
      docs.emplace_back(up.json(), bytes);
    }
    struct Step {
      std::string where;    // for the messages
      json::object config;  // the store switched to
      std::string folder;   // where its files lie on this machine's disk
    };
    // Each step switches the store once: same server with another root, then the other server,
    // then back to disk.
    const Step steps[] = {
        {"first server", form(one, "Keldra"), one.folder() + "/Keldra"},
        {"another root on it", form(one, "Altro/Archivio"), one.folder() + "/Altro/Archivio"},
        {"second server", form(two, "Keldra"), two.folder() + "/Keldra"},
        {"disk", {{"backend", "LOCAL"}}, server.state_dir() + "/documents"},
    };
    // The documents start on disk, so the first step's source is the local folder.
    std::string previous = server.state_dir() + "/documents";
    for (const auto& step : steps) {
      auto saved = server.put("/documenti/storage/config", step.config, token);
      ASSERT_EQ(saved.status, 200) << step.where << " " << saved.body;
      // Before the move: all still readable where they are, and counted there.
      json::object st = status();
      // Right after a switch the new store holds nothing and every document counts as legacy.
      EXPECT_EQ(st.at("documents_current"), 0) << step.where;
      EXPECT_EQ(st.at("documents_legacy"), docs.size()) << step.where;
      // The status lists a single store, the one the documents still lie in, not marked current.
      ASSERT_EQ(st.at("stores").as_array().size(), 1u) << step.where << " " << json::serialize(st);
      EXPECT_EQ(st.at("stores").at(0).at("current"), false);
      EXPECT_EQ(st.at("stores").at(0).at("documents"), docs.size());
      for (const auto& [doc, bytes] : docs) EXPECT_TRUE(download(doc) == bytes) << step.where;

      auto moved = server.post("/documenti/storage/migrate", json::object{}, token);
      ASSERT_EQ(moved.status, 200) << moved.body;
      // Every document moves in one call, and none remain.
      EXPECT_EQ(moved.json().at("moved"), docs.size()) << step.where << " " << moved.body;
      EXPECT_EQ(moved.json().at("remaining"), 0) << step.where;
      EXPECT_EQ(status().at("documents_current"), docs.size()) << step.where;
      // That single store entry is now the current one.
      EXPECT_EQ(status().at("stores").at(0).at("current"), true) << step.where;
      for (const auto& [doc, bytes] : docs) {
        EXPECT_TRUE(download(doc) == bytes) << step.where;
        // Reads the copy straight from the peer's disk at the document's key, not through the
        // server.
        EXPECT_TRUE(file_text(fs::path(step.folder) / key_of(doc)) == bytes) << step.where << " " << key_of(doc);
      }
      // The source store was emptied, so every file left once its copy was in place.
      EXPECT_TRUE(files_under(previous).empty()) << step.where << ": files left in " << previous;
      previous = step.folder;
    }
  }
}

TEST_F(DocWebDav, APurgeWithThePeerDownFailsAndKeepsTheRecordForAnotherTry) {
  WebDavPeer peer;
  ASSERT_TRUE(peer.running()) << peer.log();
  ASSERT_EQ(server->put("/documenti/storage/config", form(peer, peer.options().password), token).status, 200);
  auto up = attach("da-eliminare.pdf", "%PDF-1.4 via");
  ASSERT_EQ(up.status, 201) << up.body;
  std::string path = "/documenti/documenti/" + std::to_string(up.json().at("id").as_int64());
  // With the peer stopped, the purge cannot delete the file.
  peer.stop();
  auto refused = server->del(path + "?purge_file=true", token);
  // The purge fails as a gateway error instead of deleting the record while the file stays behind.
  EXPECT_EQ(refused.status, 502) << refused.body;
  EXPECT_NE(refused.json().at("message").as_string().find("non raggiungibile"), std::string::npos) << refused.body;
  // The record is still there for another attempt.
  EXPECT_EQ(server->sql("SELECT COUNT(*) FROM documenti_documento WHERE id = ?", {up.json().at("id").as_int64()})
                .first()
                .integer(0),
            1);
  peer.restart();
  ASSERT_TRUE(peer.running()) << peer.log();
  // Once the peer is back, the same purge succeeds.
  EXPECT_EQ(server->del(path + "?purge_file=true", token).status, 204);
  EXPECT_TRUE(files_under(peer.folder()).empty());
  EXPECT_EQ(server->get(path + "/download", token).status, 404);
}

TEST(DocWebDavEnvironment, TheServersEnvironmentChoosesTheStoreUntilAClientSavesOne) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  WebDavPeer peer;
  ASSERT_TRUE(peer.running()) << peer.log();
  std::string secret = peer.folder() + "/../webdav-password";
  // The password file ends with a newline, and the server still authenticates with it, as the
  // upload below shows.
  std::ofstream(secret) << peer.options().password << "\n";
  // The environment alone configures the WebDAV store, with its own root folder.
  TestServer server(TestServer::Options{{{"KELDRA_WEBDAV_URL", peer.url()},
                                         {"KELDRA_WEBDAV_USER", peer.options().user},
                                         {"KELDRA_WEBDAV_PASSWORD_FILE", secret},
                                         {"KELDRA_WEBDAV_ROOT", "Archivio"},
                                         {"KELDRA_PEER_PRIVATE_HOSTS", "true"}}});
  std::string token = server.admin_token();
  auto config = server.get("/documenti/storage/config", token).json();
  // With nothing saved, the configuration reports the environment as its source and a password as
  // set.
  EXPECT_EQ(config.at("source"), "environment");
  EXPECT_EQ(config.at("backend"), "NEXTCLOUD");
  EXPECT_EQ(config.at("password_set"), true);
  auto up = server.upload("/documenti/documenti", {}, "generale.pdf", "%PDF-1.4 prova", token);
  ASSERT_EQ(up.status, 201) << up.body;
  auto on_peer = files_under(peer.folder());
  ASSERT_EQ(on_peer.size(), 1u);
  // A fresh server holds only this one document, so the query needs no filter.
  std::string company = server.sql("SELECT company_id FROM documenti_documento").first().text(0);
  // The file lies on the peer under the environment's root, then the company folder, then the
  // general folder used for documents without a record.
  EXPECT_TRUE(on_peer.begin()->starts_with("Archivio/Azienda-" + company + "/Amministrazione/Generale/"))
      << *on_peer.begin();

  auto saved = server.put("/documenti/storage/config", {{"backend", "LOCAL"}}, token);
  // Saving any configuration, even the local disk, replaces the environment's choice.
  EXPECT_EQ(saved.json().at("source"), "saved");
  // The file already on the peer now counts as legacy, waiting to be moved.
  EXPECT_EQ(server.get("/documenti/storage", token).json().at("documents_legacy"), 1);
}

}  // namespace
}  // namespace keldra::test
