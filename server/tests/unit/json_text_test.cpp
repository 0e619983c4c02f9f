#include "core/json_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace keldra {
namespace {

std::string as_json(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

TEST(JsonText, EscapesWhatJsonRequires) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"Unità di misura", "\"Unità di misura\""},
      {R"(a "b" c\d)", R"("a \"b\" c\\d")"},
      {"riga\nriga\r\tfine", R"("riga\nriga\r\tfine")"},
      {std::string("nul\0x\x1f", 6), R"("nul\u0000x\u001f")"},
      {"\x7f~ é ☃", "\"\x7f~ é ☃\""},  // DEL and UTF-8 pass as they are
  };
  for (const auto& c : cases) EXPECT_EQ(as_json(c.in), c.out) << c.in;
}

// The scan clears eight bytes at a time: a character to escape must be found at every offset of
// a word, in the tail after the last whole word, and next to bytes with the high bit set.
TEST(JsonText, FindsEveryEscapeWhereverItFallsInAWord) {
  for (const char* special : {"\"", "\\", "\n", "\x01", "\x1f"}) {
    for (std::size_t len = 1; len <= 19; ++len) {
      for (std::size_t at = 0; at < len; ++at) {
        std::string text(len, 'a');
        for (std::size_t k = 0; k < len; k += 3) text[k] = '\xc3';  // high bytes around it
        text[at] = *special;
        std::string alone = as_json(special);
        std::string expected = "\"";
        for (char c : text) expected += c == *special ? alone.substr(1, alone.size() - 2) : std::string(1, c);
        expected += '"';
        ASSERT_EQ(as_json(text), expected) << "length " << len << ", at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace keldra
