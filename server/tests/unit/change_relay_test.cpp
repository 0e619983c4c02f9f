// The messages that carry change announcements between server processes.
#include <gtest/gtest.h>

#include "core/change_relay.hpp"

namespace keldra {
namespace {

// Six hundred paths are too many for one message, so encode splits them; each message must stay
// under 8000 bytes and carry company 7, and decoding them all in turn must give back every path in
// its first order.
TEST(ChangeRelay, LongListsSplitIntoMessagesThatKeepEveryPathInOrder) {
  std::vector<std::string> paths;
  for (int i = 0; i < 600; ++i) paths.push_back("/api/warehouse/items/" + std::to_string(100000 + i));
  auto messages = ChangeRelay::encode(7, paths);
  ASSERT_GT(messages.size(), 1u);
  std::vector<std::string> heard;
  for (const auto& m : messages) {
    EXPECT_LT(m.size(), 8000u);
    auto h = ChangeRelay::decode(m);
    EXPECT_EQ(h.company_id, 7);
    heard.insert(heard.end(), h.paths.begin(), h.paths.end());
  }
  EXPECT_EQ(heard, paths);
}

TEST(ChangeRelay, EndedSessionsAreAMessageOfTheirOwn) {
  // A message for ended sessions decodes with access_changed set and no paths, while a message
  // built by encode never sets the flag.
  auto h = ChangeRelay::decode(ChangeRelay::access_changed_message());
  EXPECT_TRUE(h.access_changed);
  EXPECT_TRUE(h.paths.empty());
  EXPECT_FALSE(ChangeRelay::decode(ChangeRelay::encode(1, {"/api/asset/ums/3"}).at(0)).access_changed);
}

TEST(ChangeRelay, MalformedMessagesAreIgnored) {
  // Each of these decodes to no paths: empty text, non-JSON text, a JSON array, a company id given
  // as text, paths not given as a list, and a list holding a non-API path and a number.
  for (const char* bad : {"", "not json", "[]", R"({"c":"1","p":["/api/a"]})", R"({"c":1,"p":"/api/a"})",
                          R"({"c":1,"p":["/etc/passwd", 5]})"})
    EXPECT_TRUE(ChangeRelay::decode(bad).paths.empty()) << bad;
}

}  // namespace
}  // namespace keldra
