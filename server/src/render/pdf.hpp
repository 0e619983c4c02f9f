#pragma once
// The layout toolkit every printable record is drawn with. A record describes its document as a
// list of blocks (headings, field grids, tables, notes, signatures); `render` lays them out on A4
// pages under the company header, numbers the pages and writes the PDF. Every text given here is
// drawn as it is: record values are never read as markup.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace keldra::pdf {

enum class Orientation { kPortrait, kLandscape };
enum class Align { kLeft, kCenter, kRight };

// The company printing the document, at the top of every page. Empty members are left out.
struct Letterhead {
  std::string name;
  std::string address, zip_code, city, province, country;
  std::string vat_number, fiscal_code;
  std::string phone, email;
  std::string logo_png;   // PNG bytes; a logo that cannot be read is left out
  std::string logo_jpeg;  // JPEG bytes, embedded as they are; used when there is no PNG logo
};

struct Heading {
  std::string text;
};

// A plain paragraph; "\n" starts a new line.
struct Text {
  std::string text;
};

struct Field {
  std::string label;
  std::string value;  // "—" is printed for an empty value
};

// Label/value pairs filled row by row; long values wrap inside their column.
struct FieldGrid {
  std::vector<Field> fields;
  int columns = 2;  // 1 to 4
};

struct Column {
  std::string heading;
  double weight = 1;  // share of the table's width, relative to the other columns
  Align align = Align::kLeft;
};

// Breaks across pages between rows, repeating the heading row on every page; a row is split
// only when it is taller than a page.
struct Table {
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> rows;
  std::string empty_text = "Nessun elemento.";
};

// A note in the interface's Markdown subset.
struct Notes {
  std::string markdown;
};

struct Signature {
  std::string caption;  // "Il tecnico"
  std::string name;
  std::string date;
  std::string png;  // the signature image; an empty box to sign on paper when empty
};

// Boxed signatures side by side, never split across pages.
struct Signatures {
  std::vector<Signature> items;
};

struct PageBreak {};

using Block = std::variant<Heading, Text, FieldGrid, Table, Notes, Signatures, PageBreak>;

struct Document {
  std::string title;  // the first page's title block, the header of the following pages, the PDF title
  std::string subtitle;
  Orientation orientation = Orientation::kPortrait;
  Letterhead company;
  std::string footer_note;  // left of the page numbers, e.g. when and by whom it was generated
  std::vector<Block> blocks;
};

// Images are decoded whole: a logo or a signature needs far fewer pixels than this.
constexpr std::uint64_t kMaxImagePixels = 2500 * 2500;

enum class ImageFormat { kPng, kJpeg };
struct ImageInfo {
  ImageFormat format;
  int width, height;
};
// What an image file holds, judged by its bytes and never by its name: a PNG that decodes whole,
// or a JPEG whose markers lead to a sound frame header. Nothing otherwise, nor for an image over
// kMaxImagePixels (it would not be drawn).
std::optional<ImageInfo> inspect_image(std::string_view bytes);

// Documents are printed for people: beyond this many pages the request is a mistake.
constexpr int kMaxPages = 1000;

// A document that would pass kMaxPages; the message is meant for the user.
class TooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The PDF file's bytes. Throws TooLarge, or std::runtime_error when cairo cannot write it.
std::string render(const Document& document);

}  // namespace keldra::pdf
