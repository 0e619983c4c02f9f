// A label program from a hostile template and hostile record values. The input drives the
// template's fields (kind, source, text with placeholders, sizes within the ranges the template
// editor accepts) and the record's values; whatever they hold, no control character and no
// command character of either printer language may reach the program from them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "core/api_error.hpp"
#include "modules/printing/label_payload.hpp"

namespace {

using namespace keldra::printing;

// Field data between ^FD and ^FS holds no '^' or '~': they would start a command.
void check_zpl(const std::string& program) {
  std::size_t pos = 0;
  while ((pos = program.find("^FD", pos)) != std::string::npos) {
    auto end = program.find("^FS", pos + 3);
    assert(end != std::string::npos);
    std::string_view data(program.data() + pos + 3, end - pos - 3);
    assert(data.find_first_of("^~") == std::string_view::npos);
    for (char c : data) assert(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    pos = end + 3;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  static const char* const kKinds[] = {"TEXT", "QR", "CODE128", "EAN13"};
  static const char* const kSources[] = {"code", "nome", "template", "serial", ""};

  LabelValues values;
  int n_values = in.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < n_values; ++i) {
    std::string key = in.ConsumeBool() ? kSources[in.ConsumeIntegralInRange(0, 4)] : in.ConsumeRandomLengthString(16);
    values[key] = in.ConsumeRandomLengthString(600);
  }
  std::vector<LabelField> fields;
  int n_fields = in.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < n_fields; ++i) {
    LabelField f;
    f.field_type = in.ConsumeBool() ? kKinds[in.ConsumeIntegralInRange(0, 3)] : in.ConsumeRandomLengthString(20);
    f.source = in.ConsumeBool() ? kSources[in.ConsumeIntegralInRange(0, 4)] : in.ConsumeRandomLengthString(40);
    f.text_template = in.ConsumeRandomLengthString(500);
    f.x = in.ConsumeIntegralInRange<std::int64_t>(0, 9999);
    f.y = in.ConsumeIntegralInRange<std::int64_t>(0, 9999);
    f.width = in.ConsumeIntegralInRange<std::int64_t>(1, 999);
    f.height = in.ConsumeIntegralInRange<std::int64_t>(1, 999);
    f.max_length = in.ConsumeIntegralInRange<std::int64_t>(0, 500);
    f.bold = in.ConsumeBool();
    f.visible = in.ConsumeBool();
    fields.push_back(std::move(f));
  }
  LabelSettings settings;
  settings.width_dots = in.ConsumeIntegralInRange<std::int64_t>(1, 9999);
  settings.height_dots = in.ConsumeIntegralInRange<std::int64_t>(1, 9999);
  settings.darkness = in.ConsumeIntegralInRange<std::int64_t>(0, 30);
  settings.speed = in.ConsumeIntegralInRange<std::int64_t>(1, 14);
  settings.copies = in.ConsumeIntegralInRange<std::int64_t>(1, 99);
  // The rest of the input is one more value, so that the mutator can grow a long one freely.
  values["rest"] = in.ConsumeRemainingBytesAsString();

  for (const auto& f : fields) {
    std::string text = field_text(f, values);
    for (char c : text) assert(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    // Nor a C1 control in its UTF-8 form (0xc2 0x80 to 0xc2 0x9f), however the removals line up.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
      assert(!(static_cast<unsigned char>(text[i]) == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0));
    if (f.max_length > 0) {
      std::int64_t chars = 0;
      for (char c : text) chars += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
      assert(chars <= f.max_length);
    }
  }
  for (Language lang : {Language::kZpl, Language::kSbpl}) {
    try {
      std::string program = render_label(lang, fields, values, settings);
      if (lang == Language::kZpl) {
        check_zpl(program);
      } else {
        // Every ESC in an SBPL program is one the writer put there: the header's four, the
        // trailer's two, and a fixed number per visible field.
        std::size_t expected = 4 + 2;
        for (const auto& f : fields) {
          if (!f.visible) continue;
          if (f.field_type == "QR") expected += 4;
          else if (f.field_type == "CODE128" || f.field_type == "EAN13") expected += 3;
          else expected += (f.bold ? 2 : 1) * 4;
        }
        std::size_t escs = 0;
        for (char c : program) escs += c == '\x1b';
        assert(escs == expected);
      }
    } catch (const keldra::ApiError& e) {
      assert(e.status() == 400);
    }
  }
  return 0;
}
