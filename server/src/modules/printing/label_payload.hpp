#pragma once
// Label programs for the two printer languages, from a template and a record's values. Pure text
// work: no database, so the payload rules can be reasoned about on their own.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace keldra::printing {

enum class Language { kZpl, kSbpl };

struct LabelField {
  std::string field_type;  // TEXT, QR, CODE128, EAN13
  std::string source;      // a value name, or "template"
  std::string text_template;
  std::int64_t x = 0, y = 0, width = 0, height = 0, max_length = 0;
  bool bold = false;
  bool visible = true;
};

struct LabelSettings {
  std::int64_t width_dots = 480;
  std::int64_t height_dots = 480;
  std::int64_t darkness = 3;
  std::int64_t speed = 2;
  std::int64_t copies = 1;
};

using LabelValues = std::map<std::string, std::string>;

// The complete program, copies included. Throws ApiError (400) for a value a barcode cannot carry.
std::string render_label(Language language, const std::vector<LabelField>& fields, const LabelValues& values,
                         const LabelSettings& settings);

// The text a field prints: its value or filled template, without control characters, cut to
// max_length characters. Exposed for the language writers' escaping.
std::string field_text(const LabelField& field, const LabelValues& values);

}  // namespace keldra::printing
