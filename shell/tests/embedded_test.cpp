// The table compiled into the executable holds exactly the built interface, byte for byte.
#include "embedded.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support.hpp"

namespace keldra::shell {
namespace {

namespace fs = std::filesystem;
using keldra::shell::testing::read_file;

TEST(EmbeddedTable, HoldsEveryBuiltFileUnchangedWithItsContentType) {
  std::set<std::string> built;
  for (const auto& entry : fs::recursive_directory_iterator(KELDRA_UI_DIST)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = "/" + fs::relative(entry.path(), KELDRA_UI_DIST).generic_string();
    built.insert(path);
    const auto served = serve_embedded(path);
    ASSERT_TRUE(served.has_value()) << path;
    EXPECT_TRUE(served->bytes == read_file(entry.path())) << path;
    EXPECT_EQ(served->content_type, content_type_for(path));
  }
  std::set<std::string> embedded;
  for (const auto& file : embedded_files()) embedded.insert(std::string(file.path));
  EXPECT_EQ(embedded, built);
}

TEST(EmbeddedTable, FilesAreStoredCompressed) {
  for (const auto& file : embedded_files()) {
    // A chunk of a few hundred bytes (one icon) has too little text to repeat: Brotli gains
    // nothing there, and the check is for the files that weigh.
    bool text = file.path.ends_with(".js") || file.path.ends_with(".css") || file.path.ends_with(".html");
    if (text && file.size >= 1024) EXPECT_LT(file.compressed_size, file.size) << file.path;
  }
}

TEST(EmbeddedTable, RootIsThePageAndUnknownPathsAreNotServed) {
  const auto root = serve_embedded("/");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->content_type, "text/html");
  EXPECT_EQ(root->bytes, serve_embedded("/index.html")->bytes);
  EXPECT_NE(root->bytes.find("<div id=\"root\">"), std::string::npos);
  for (const char* path : {"", "/index.htm", "/../index.html", "index.html", "/assets/"}) {
    EXPECT_FALSE(serve_embedded(path).has_value()) << path;
  }
}

TEST(EmbeddedTable, ContentTypesByExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/index-abc.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/index-abc.css"), "text/css");
  EXPECT_EQ(content_type_for("/branding/favicon.png"), "image/png");
  EXPECT_EQ(content_type_for("/fonts/PlusJakartaSans-latin.woff2"), "font/woff2");
}

}  // namespace
}  // namespace keldra::shell
