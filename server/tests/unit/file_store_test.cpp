// The document store's own rules: safe names, the disk backend's no-clobber placement, and the
// reading of a WebDAV folder listing.
#include "core/file_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/crypto.hpp"
#include "core/webdav_listing.hpp"

namespace keldra::files {
namespace {

namespace fs = std::filesystem;

TEST(SafeNames, KeepOnlyAPlainBaseName) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"fattura.pdf", "fattura.pdf"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\boot.ini", "boot.ini"},
      {"..", "file"},
      {"...pdf", "pdf"},
      {"a\x01"
       "b\x1f"
       "c\x7f.txt",
       "abc.txt"},
      {"nome: \"strano\" <1>|*?.pdf", "nome strano 1.pdf"},
      {"100%.pdf", "100.pdf"},
      {"finisce con punto. ", "finisce con punto"},
      {"àèìòù.pdf", "àèìòù.pdf"},
      {"", "file"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_base_name(c.in), c.out) << c.in;
  // A long name is cut at a character boundary, never inside a UTF-8 sequence.
  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "è";
  std::string cut = safe_base_name(long_name);
  EXPECT_LE(cut.size(), 150u);
  EXPECT_EQ(cut.size() % 2, 0u);
  EXPECT_EQ(safe_folder("Engineering/../Asset//FL#1/./MAN"), "Engineering/Asset/FL#1/MAN");
}

// A record's number is one name part that keeps all of itself: a revision "QT-2026.0009/R1" must
// not shrink to the "R1" that every first revision shares.
TEST(SafeNames, ANumberWithSeparatorsStaysWhole) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"QT-2026.0009/R1", "QT-2026.0009-R1"},
      {"QT-2026.0010/R1", "QT-2026.0010-R1"},
      {"a\\b/c", "a-b-c"},
      {"../..", "-"},
      {"..", "_"},
      {"", "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_part(c.in), c.out) << c.in;
}

// Another root folder on the same server is another place: files kept under the old root must not
// be taken for files of the new one.
TEST(StoreIds, AWebDavStoreIsNamedByItsAddressAndRoot) {
  auto id = [](std::string url, std::string root) { return webdav_store({url, "u", "p", root})->id(); };
  EXPECT_EQ(id("https://dav.example.org/files/anna/", "Keldra"), id("https://dav.example.org/files/anna", "Keldra/"));
  EXPECT_NE(id("https://dav.example.org/files/anna", "Keldra"), id("https://dav.example.org/files/anna", "Altro"));
  EXPECT_NE(id("https://dav.example.org/files/anna", "Keldra"), id("https://dav.example.org/files/bruno", "Keldra"));
  EXPECT_EQ(id("https://dav.example.org/x", "A/../B"), webdav_id("https://dav.example.org/x", "A/B"));
}

class LocalStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    crypto::init();
    root = fs::temp_directory_path() / ("keldra-store-" + crypto::random_token().substr(0, 12));
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(LocalStoreTest, ATakenNameIsNeverReplacedAndNothingStaysAside) {
  auto store = local_store(root.string());
  EXPECT_EQ(store->put("A/B", "doc.pdf", "uno"), "A/B/doc.pdf");
  EXPECT_EQ(store->put("A/B", "doc.pdf", "due"), "A/B/doc_2.pdf");
  EXPECT_EQ(store->put("A/B", "senza-estensione", "tre"), "A/B/senza-estensione");
  EXPECT_EQ(store->put("A/B", "senza-estensione", "tre"), "A/B/senza-estensione_2");
  EXPECT_EQ(store->get("A/B/doc.pdf"), "uno");
  EXPECT_EQ(store->get("A/B/doc_2.pdf"), "due");
  EXPECT_TRUE(fs::is_empty(root / ".incoming"));
  store->remove("A/B/doc.pdf");
  store->remove("A/B/doc.pdf");  // already gone: no failure
  EXPECT_THROW(store->get("A/B/doc.pdf"), StoreError);
  // A key that walks out of the store is refused before the disk is touched.
  EXPECT_THROW(store->get("../segreto"), StoreError);
  EXPECT_THROW(store->remove("A/../../x"), StoreError);
}

TEST(PropfindReply, ReadsFoldersSizesAndSkipsWhatIsNotThere) {
  const char* xml = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:">
<D:response xmlns:lp1="DAV:"><D:href>/Keldra/</D:href>
<D:propstat><D:prop><lp1:resourcetype><D:collection/></lp1:resourcetype></D:prop>
<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<d:response xmlns:d="DAV:"><d:href>/Keldra/FL%23STB001/a%20b.pdf</d:href>
<d:propstat><d:prop><d:resourcetype/><d:getcontentlength> 70000 </d:getcontentlength></d:prop>
<d:status>HTTP/1.1 200 OK</d:status></d:propstat>
<d:propstat><d:prop><d:getcontentlength>5</d:getcontentlength></d:prop>
<d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response>
<response><href>/Keldra/x.pdf</href><propstat><prop><getcontentlength>-4</getcontentlength></prop></propstat></response>
<D:response><D:href>/Keldra/gone.pdf</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response>
</D:multistatus>)";
  auto list = parse_propfind(xml);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].href, "/Keldra/");
  EXPECT_TRUE(list[0].collection);
  EXPECT_EQ(list[1].href, "/Keldra/FL#STB001/a b.pdf");
  EXPECT_FALSE(list[1].collection);
  EXPECT_EQ(list[1].size, 70000);  // the 404 propstat's value is not taken
  EXPECT_FALSE(list[2].size);      // a negative length is no size
  EXPECT_TRUE(parse_propfind("<html><body>Login</body></html>").empty());
  EXPECT_TRUE(parse_propfind("<D:multistatus xmlns:D=\"DAV:\"><D:response>").empty());
}

}  // namespace
}  // namespace keldra::files
