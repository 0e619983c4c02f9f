// What a record's values can carry into a label program: printable text only.
#include <gtest/gtest.h>

#include <algorithm>

#include "modules/printing/label_payload.hpp"

namespace keldra::printing {
namespace {

TEST(LabelPayload, NoControlCharacterReachesThePrinter) {
  struct Case {
    std::string value;
    std::string printed;
  };
  const Case cases[] = {
      {"a\x1b[1mb\x7f", "a[1mb"},
      {"\xc2\x9b" "1m", "1m"},                    // C1 controls in their UTF-8 form
      {"caff\xc3\xa8\xc2\xa0x", "caff\xc3\xa8\xc2\xa0x"},  // other characters, no-break space included
      // Removing one control must not pair a stray lead byte with the byte after it.
      {"\xc2\xc2\x9b\x9b", "\x9b"},
      {"\xc2\xc2\x85\x9b", "\x9b"},
      {"\xc2\x01\x9b", "\x9b"},
      {"\xc2" "A", "A"},  // a lead byte that leads nothing goes alone
      {"x\xc2", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    LabelField field;
    field.source = "code";
    EXPECT_EQ(field_text(field, {{"code", c.value}}), c.printed);
    field.source = "template";
    field.text_template = "[{{ code }}]";
    EXPECT_EQ(field_text(field, {{"code", c.value}}), "[" + c.printed + "]");
  }
  // In SBPL every ESC is a command: only the writer's own are in the program.
  LabelField text;
  text.source = "code";
  std::string program = render_label(Language::kSbpl, {text}, {{"code", "\x1bQ9\xc2\xc2\x9b\x1bZ"}}, {});
  EXPECT_EQ(std::count(program.begin(), program.end(), '\x1b'), 4 + 4 + 2);
}

}  // namespace
}  // namespace keldra::printing
