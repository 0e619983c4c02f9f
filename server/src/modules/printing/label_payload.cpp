#include "modules/printing/label_payload.hpp"

#include <algorithm>
#include <cstdio>

#include "core/api_error.hpp"

namespace keldra::printing {
namespace {

constexpr char kEsc = '\x1b';

std::string padded(std::int64_t n, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*lld", digits, static_cast<long long>(std::max<std::int64_t>(n, 0)));
  return buf;
}

std::string value_of(const LabelValues& values, const std::string& key) {
  auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

// "{{key}}" placeholders filled from the values; an unknown key prints nothing.
std::string fill(const std::string& text, const LabelValues& values) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto open = text.find("{{", pos);
    auto close = open == std::string::npos ? std::string::npos : text.find("}}", open + 2);
    if (close == std::string::npos) {
      out += text.substr(pos);
      break;
    }
    out += text.substr(pos, open - pos);
    std::string key = text.substr(open + 2, close - open - 2);
    key.erase(0, key.find_first_not_of(' '));
    key.erase(key.find_last_not_of(' ') + 1);
    out += value_of(values, key);
    pos = close + 2;
  }
  return out;
}

// EAN-13 data as the printers take it: the twelve digits before the check digit, which they add.
std::string ean13_digits(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
    else if (c != ' ' && c != '-') digits = "x";
  if (digits.size() == 13) {
    int sum = 0;
    for (int i = 0; i < 12; ++i) sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
    if ((10 - sum % 10) % 10 == digits[12] - '0') digits.pop_back();
  }
  if (digits.size() != 12 || digits.find_first_not_of("0123456789") != std::string::npos)
    throw ApiError::validation("data", "\"" + text + "\" non è un codice EAN-13: servono 12 cifre (o 13 con la cifra di controllo esatta).");
  return digits;
}

// Code 128 data: printable ASCII only; '>' is dropped because both languages read it as a
// code-set switch inside barcode data.
std::string code128_data(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c >= 0x20 && c < 0x7f && c != '>') out += c;
  return out;
}

// ZPL field data behind ^FH: '^' and '~' would start a command and '_' is the hex marker, so all
// three travel as hex; field_text already removed control characters.
std::string zpl_data(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '^') out += "_5E";
    else if (c == '~') out += "_7E";
    else if (c == '_') out += "_5F";
    else out += c;
  }
  return out;
}

void zpl_field(std::string& out, const LabelField& f, const std::string& text) {
  auto origin = [&](std::int64_t dx) { return "^FO" + std::to_string(f.x + dx) + "," + std::to_string(f.y); };
  if (f.field_type == "QR") {
    out += origin(0) + "^BQN,2," + std::to_string(std::clamp<std::int64_t>(f.width, 1, 10)) + "^FH^FDMA," +
           zpl_data(text) + "^FS\n";
  } else if (f.field_type == "CODE128") {
    out += origin(0) + "^BY" + std::to_string(f.width) + "^BCN," + std::to_string(f.height) + ",Y,N,N^FH^FD" +
           zpl_data(code128_data(text)) + "^FS\n";
  } else if (f.field_type == "EAN13") {
    out += origin(0) + "^BY" + std::to_string(f.width) + "^BEN," + std::to_string(f.height) + ",Y,N^FD" +
           ean13_digits(text) + "^FS\n";
  } else {
    // No bold face in the resident font: bold is struck twice, one dot apart.
    for (std::int64_t dx : f.bold ? std::vector<std::int64_t>{0, 1} : std::vector<std::int64_t>{0})
      out += origin(dx) + "^A0N," + std::to_string(f.height) + "," + std::to_string(f.width) + "^FH^FD" +
             zpl_data(text) + "^FS\n";
  }
}

void sbpl_field(std::string& out, const LabelField& f, const std::string& text) {
  auto origin = [&](std::int64_t dx) {
    return std::string{kEsc} + "V" + padded(f.y, 4) + kEsc + "H" + padded(f.x + dx, 4);
  };
  if (f.field_type == "QR") {
    out += origin(0) + kEsc + "2D30,M," + padded(std::clamp<std::int64_t>(f.width, 1, 99), 2) + ",0,0" + kEsc + "DN" +
           padded(static_cast<std::int64_t>(text.size()), 4) + "," + text;
  } else if (f.field_type == "CODE128") {
    out += origin(0) + kEsc + "BG" + padded(f.width, 2) + padded(f.height, 3) + ">G" + code128_data(text);
  } else if (f.field_type == "EAN13") {
    out += origin(0) + kEsc + "BD3" + padded(f.width, 2) + padded(f.height, 3) + ean13_digits(text);
  } else {
    // The 24-dot resident font, enlarged by whole multiples towards the asked size.
    auto times = [](std::int64_t dots) { return std::clamp<std::int64_t>((dots + 12) / 24, 1, 36); };
    for (std::int64_t dx : f.bold ? std::vector<std::int64_t>{0, 1} : std::vector<std::int64_t>{0})
      out += origin(dx) + kEsc + "L" + padded(times(f.width), 2) + padded(times(f.height), 2) + kEsc + "XM" + text;
  }
}

}  // namespace

std::string field_text(const LabelField& field, const LabelValues& values) {
  std::string raw = field.source == "template" ? fill(field.text_template, values) : value_of(values, field.source);
  // Control characters (C0, DEL and the UTF-8 form of C1) never reach a printer: SBPL commands
  // start with ESC, and no label prints them anyway.
  std::string clean;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    auto c = static_cast<unsigned char>(raw[i]);
    if (c < 0x20 || c == 0x7f) continue;
    if (c == 0xc2) {
      auto next = i + 1 < raw.size() ? static_cast<unsigned char>(raw[i + 1]) : 0;
      if (next >= 0x80 && next < 0xa0) {
        ++i;
        continue;
      }
      // A lead byte that leads nothing goes alone, so that no removal can join it to a later
      // byte and make a control character ("\xc2\xc2\x9b\x9b" would leave "\xc2\x9b").
      if (next < 0x80 || next > 0xbf) continue;
    }
    clean += raw[i];
  }
  if (field.max_length <= 0) return clean;
  // Cut on whole UTF-8 characters.
  std::int64_t chars = 0;
  for (std::size_t i = 0; i < clean.size(); ++i) {
    if ((static_cast<unsigned char>(clean[i]) & 0xc0) == 0x80) continue;
    if (++chars > field.max_length) return clean.substr(0, i);
  }
  return clean;
}

std::string render_label(Language language, const std::vector<LabelField>& fields, const LabelValues& values,
                         const LabelSettings& s) {
  std::string out;
  if (language == Language::kZpl) {
    out += "~SD" + padded(s.darkness, 2) + "\n^XA\n^CI28\n^PW" + std::to_string(s.width_dots) + "\n^LL" +
           std::to_string(s.height_dots) + "\n^PR" + std::to_string(s.speed) + "\n";
    for (const auto& f : fields)
      if (f.visible) zpl_field(out, f, field_text(f, values));
    out += "^PQ" + std::to_string(s.copies) + "\n^XZ\n";
  } else {
    out += std::string{kEsc} + "A" + kEsc + "A1" + padded(s.height_dots, 4) + padded(s.width_dots, 4) + kEsc + "#E" +
           std::to_string(s.darkness) + kEsc + "CS" + std::to_string(s.speed);
    for (const auto& f : fields)
      if (f.visible) sbpl_field(out, f, field_text(f, values));
    out += std::string{kEsc} + "Q" + padded(s.copies, 6) + kEsc + "Z";
  }
  return out;
}

}  // namespace keldra::printing
