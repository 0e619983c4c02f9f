// Two passes: the layout pass measures every text with pango and cuts the blocks into pages; the
// draw pass then knows the page count for "n / m" and only draws what was measured. Texts reach
// pango with pango_layout_set_text and attribute lists, never as markup.
#include "render/pdf.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

#include "render/markdown.hpp"

namespace keldra::pdf {
namespace {

// ---- page geometry, in points (1/72 inch)

constexpr double kA4Short = 595.276;
// The two sides of A4; frame_for gives the long side to the height in portrait and to the width in
// landscape.
constexpr double kA4Long = 841.890;
constexpr double kMarginSide = 42.5;  // 15 mm
// The header's top edge. render places the body at kMarginTop + header height + kHeaderRuleGap +
// kHeaderGap.
constexpr double kMarginTop = 34;
constexpr double kMarginBottom = 30;
constexpr double kHeaderRuleGap = 5;  // between the company block and its rule
constexpr double kHeaderGap = 12;     // between the rule and the body
constexpr double kFooterHeight = 18;  // the footer's rule and line, above the bottom margin
// Added by Composer::gap after each block, and skipped at the top of a page.
constexpr double kBlockGap = 9;
// Used between the blocks of one Notes. Notes ends with kBlockGap - kNoteGap more, so its last
// block is followed by kBlockGap in all.
constexpr double kNoteGap = 4;
// The box a logo is scaled into, keeping its aspect ratio; kLogoGap separates the logo from the
// company text.
constexpr double kLogoMaxHeight = 42;
constexpr double kLogoMaxWidth = 100;
constexpr double kLogoGap = 10;
constexpr double kRunningTitleShare = 0.3;  // of the body's width
constexpr double kCellPadX = 4;
constexpr double kCellPadY = 2.5;
// The horizontal space between a FieldGrid's columns.
constexpr double kGridGap = 14;
constexpr double kSignatureGap = 12;
constexpr double kSignaturePad = 6;
constexpr double kSignatureImageHeight = 56;
// Signatures are laid out in rows of this many boxes, all of equal width.
constexpr int kSignaturesPerRow = 3;
constexpr double kRuleWidth = 0.5;
// A heading, or a table's heading row, is not left at the bottom of a page without at least this
// much of what follows it.
constexpr double kKeepWithNext = 36;
// Tolerance for comparing point positions that come from sums of doubles.
constexpr double kEpsilon = 0.01;

// No record field is this long; a runaway value is cut rather than stalling the request.
constexpr std::size_t kMaxTextBytes = 64 * 1024;
// Checked on the raw bytes of a PNG or JPEG before cairo sees them.
constexpr std::size_t kMaxImageBytes = 8 * 1024 * 1024;

// Installed with fonts-dejavu-core: the same metrics, so the same pages, on every server.
constexpr const char* kFamily = "DejaVu Sans";

// Components run from 0 to 1, as cairo_set_source_rgb takes them.
struct Color {
  double r, g, b;
};
constexpr Color kInk{0.10, 0.10, 0.11};
constexpr Color kMuted{0.40, 0.42, 0.45};
constexpr Color kAccent{0.12, 0.23, 0.37};
constexpr Color kRule{0.78, 0.80, 0.83};
constexpr Color kHeadFill{0.91, 0.93, 0.95};

// Size, bold and italic choose the font in Typesetter::font; color is used only when the text is
// drawn.
struct Style {
  double size;
  bool bold = false;
  bool italic = false;
  Color color = kInk;
};
// The fields are positional, in the order size, bold, italic, color.
constexpr Style kCompanyName{11, true};
constexpr Style kCompanyLines{7.5, false, false, kMuted};
constexpr Style kRunningTitle{8, true, false, kMuted};
constexpr Style kTitle{15, true};
constexpr Style kSubtitle{9.5, false, false, kMuted};
constexpr Style kSection{10.5, true, false, kAccent};
constexpr Style kBody{9};
constexpr Style kLabel{7, false, false, kMuted};
constexpr Style kTableHead{8, true};
constexpr Style kTableBody{8.5};
constexpr Style kEmpty{8.5, false, true, kMuted};
constexpr Style kFooter{7, false, false, kMuted};
// Notes sit under a section heading: theirs stay smaller.
constexpr Style kNoteHeadings[] = {{10, true}, {9.5, true}, {9, true}};

// ---- handles

using LayoutPtr = std::shared_ptr<PangoLayout>;
using SurfacePtr = std::shared_ptr<cairo_surface_t>;

// Pango measures in units of 1/PANGO_SCALE point: with PANGO_SCALE at 1024, 9216 units are 9
// points.
double points(int pango_units) { return static_cast<double>(pango_units) / PANGO_SCALE; }

// The logical height of the whole layout, with all its lines.
double height_of(PangoLayout* layout) {
  int w = 0, h = 0;
  pango_layout_get_size(layout, &w, &h);
  return points(h);
}

// Valid UTF-8 without control characters (pango would draw them as boxes), cut at kMaxTextBytes.
std::string clean(std::string_view text) {
  // The cut counts bytes and can split a multi-byte character. g_utf8_make_valid below repairs
  // that tail, and "…" marks the cut.
  bool cut = text.size() > kMaxTextBytes;
  if (cut) text = text.substr(0, kMaxTextBytes);
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    // Drops DEL and C0 controls other than line ends and tabs. UTF-8 lead and continuation bytes
    // are all 0x80 or above, so they pass through.
    if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7f) continue;
    kept += c;
  }
  // Most texts are already valid and are returned without a second copy.
  if (g_utf8_validate(kept.data(), static_cast<gssize>(kept.size()), nullptr)) {
    if (cut) kept += "…";
    return kept;
  }
  // Replaces invalid sequences. glib allocates the returned buffer, which is freed with g_free
  // once it has been copied.
  gchar* valid = g_utf8_make_valid(kept.data(), static_cast<gssize>(kept.size()));
  std::string out(valid);
  g_free(valid);
  if (cut) out += "…";
  return out;
}

// One unstyled run, for texts that are never read as Markdown.
markdown::Inline plain(std::string_view text) { return {markdown::Run{std::string(text)}}; }

// Measures texts in points, at the PDF's 72 units per inch and without hinting, so that what the
// layout pass measured is exactly what the draw pass draws.
class Typesetter {
 public:
  Typesetter() {
    // The default font map is one per thread and lives as long as the thread: fonts are loaded
    // once, not per document.
    context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
    // 72 dots per inch, so a 9-point font measures 9 PDF units.
    pango_cairo_context_set_resolution(context_, 72);
    cairo_font_options_t* options = cairo_font_options_create();
    // Metrics and outlines are used unhinted, so widths don't depend on a device pixel grid.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    // Glyph positions stay fractional, the same when measuring and when drawing.
    pango_context_set_round_glyph_positions(context_, FALSE);
  }
  ~Typesetter() {
    // Frees each cached font description, then drops this object's reference to the context.
    for (auto& [key, font] : fonts_) pango_font_description_free(font);
    g_object_unref(context_);
  }
  Typesetter(const Typesetter&) = delete;
  Typesetter& operator=(const Typesetter&) = delete;

  // `width` 0: one line per "\n", no wrapping.
  LayoutPtr text(const markdown::Inline& runs, const Style& style, double width, Align align = Align::kLeft) {
    std::string all;
    PangoAttrList* attrs = pango_attr_list_new();
    for (const auto& run : runs) {
      // Offsets are taken around the cleaned text, so the ranges match what pango gets: runs "a "
      // and bold "b" give "a b" with bold over bytes [2, 3).
      auto start = static_cast<guint>(all.size());
      all += clean(run.text);
      auto end = static_cast<guint>(all.size());
      if (run.bold) insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD), start, end);
      if (run.italic) insert(attrs, pango_attr_style_new(PANGO_STYLE_ITALIC), start, end);
    }
    PangoLayout* layout = pango_layout_new(context_);
    pango_layout_set_font_description(layout, font(style));
    // WORD_CHAR breaks between words, and inside a word that is wider than `width` on its own.
    if (width > 0) {
      pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_alignment(layout, align == Align::kRight    ? PANGO_ALIGN_RIGHT
                                       : align == Align::kCenter ? PANGO_ALIGN_CENTER
                                                                 : PANGO_ALIGN_LEFT);
    pango_layout_set_text(layout, all.data(), static_cast<int>(all.size()));
    // The layout keeps its own reference to the list, so this one is released.
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    // The layout is freed when the last TextPiece or Header holding it is destroyed.
    return LayoutPtr(layout, g_object_unref);
  }
  LayoutPtr text(std::string_view plain_text, const Style& style, double width, Align align = Align::kLeft) {
    return text(plain(plain_text), style, width, align);
  }

 private:
  // Sets the attribute's byte range; the list takes ownership of attr.
  static void insert(PangoAttrList* list, PangoAttribute* attr, guint start, guint end) {
    attr->start_index = start;
    attr->end_index = end;
    pango_attr_list_insert(list, attr);
  }
  // Builds each description once per Typesetter, keyed by size, bold and italic. The map owns the
  // descriptions and the destructor frees them.
  const PangoFontDescription* font(const Style& style) {
    auto key = std::tuple(style.size, style.bold, style.italic);
    auto found = fonts_.find(key);
    if (found != fonts_.end()) return found->second;
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, kFamily);
    pango_font_description_set_absolute_size(d, style.size * PANGO_SCALE);
    pango_font_description_set_weight(d, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    fonts_.emplace(key, d);
    return d;
  }

  PangoContext* context_;
  std::map<std::tuple<double, bool, bool>, PangoFontDescription*> fonts_;
};

// Reads four bytes at `at`, most significant first; the caller must ensure at + 4 <= size.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// A PNG within the size limits, read from its header before anything is decoded; null otherwise.
SurfacePtr load_png(std::string_view bytes) {
  // 24 bytes reach the end of IHDR's size fields: 8 of signature, 4 of length and 4 of type, then
  // the width at 16 and the height at 20.
  if (bytes.size() < 24 || bytes.size() > kMaxImageBytes) return nullptr;
  if (bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8) || bytes.substr(12, 4) != "IHDR") return nullptr;
  // 64-bit so that w * h cannot overflow: each value is below 2^32, so the product stays below
  // 2^64.
  std::uint64_t w = big_endian(bytes, 16), h = big_endian(bytes, 20);
  if (w == 0 || h == 0 || w * h > kMaxImagePixels) return nullptr;
  // Every chunk must fit in the file before the decoder sees it: the decoder allocates what a
  // chunk's length claims, so a few bytes claiming a gigabyte would make it take a gigabyte.
  for (std::size_t at = 8;;) {
    if (at + 12 > bytes.size()) return nullptr;
    std::uint64_t length = big_endian(bytes, at);
    // Compared with what is left rather than added to `at`, so no sum can wrap. With 100 bytes, at
    // 33 and length 60, only 55 remain and the file is refused.
    if (length > bytes.size() - at - 12) return nullptr;
    if (bytes.substr(at + 4, 4) == "IEND") break;
    at += 12 + static_cast<std::size_t>(length);
  }
  // The read callback consumes this view as cairo asks for bytes.
  std::string_view rest = bytes;
  cairo_surface_t* image = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* from = static_cast<std::string_view*>(closure);
        // A read past the end fails the decode instead of returning short data.
        if (from->size() < length) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(from->data(), length, data);
        from->remove_prefix(length);
        return CAIRO_STATUS_SUCCESS;
      },
      &rest);
  // On failure cairo returns an error surface rather than null, and that surface still has to be
  // destroyed.
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  return SurfacePtr(image, cairo_surface_destroy);
}

// Two bytes, most significant first; callers check that at + 2 <= size.
std::uint16_t big_endian16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]));
}

// Width and height from a JPEG's frame header, found by walking its marker segments, each of
// which must fit in the file; nothing for anything else.
std::optional<ImageInfo> jpeg_info(std::string_view bytes) {
  // A JPEG starts with the bytes 0xFF 0xD8.
  if (bytes.size() < 4 || bytes.size() > kMaxImageBytes || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xD8)
    return std::nullopt;
  std::size_t at = 2;
  for (;;) {
    // Every segment starts with 0xFF; the skip below then passes any fill bytes before the marker.
    if (at >= bytes.size() || static_cast<unsigned char>(bytes[at]) != 0xFF) return std::nullopt;
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xFF) ++at;  // fill bytes
    if (at >= bytes.size()) return std::nullopt;
    unsigned marker = static_cast<unsigned char>(bytes[at++]);
    // These standalone markers have no length field, so the walk goes straight on to the next
    // marker.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x00) return std::nullopt;  // no frame before data
    if (at + 2 > bytes.size()) return std::nullopt;
    // The length counts its own two bytes, so a value below 2 is malformed; `at` still points at
    // the length field.
    std::size_t length = big_endian16(bytes, at);
    if (length < 2 || at + length > bytes.size()) return std::nullopt;
    // Start-of-frame markers run from 0xC0 to 0xCF, but 0xC4, 0xC8 and 0xCC share that range
    // without being frame headers.
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 8) return std::nullopt;
      // After the length comes 1 byte of precision, then the height at +3, the width at +5 and the
      // component count at +7. Each component adds 3 bytes, so 3 components need a length of 17.
      int height = big_endian16(bytes, at + 3), width = big_endian16(bytes, at + 5);
      unsigned components = static_cast<unsigned char>(bytes[at + 7]);
      if (width == 0 || height == 0 || (components != 1 && components != 3 && components != 4) ||
          length != 8 + 3 * components)
        return std::nullopt;
      if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels) return std::nullopt;
      return ImageInfo{ImageFormat::kJpeg, width, height};
    }
    // Skips the whole segment, length field included.
    at += length;
  }
}

// A surface the PDF backend replaces by the JPEG itself: the file is embedded as it is, never
// decoded here.
SurfacePtr load_jpeg(std::string_view bytes) {
  // Only the header is read. A blank RGB24 surface of the JPEG's size carries the file as mime
  // data, and cairo's PDF output embeds the file in the surface's place.
  auto info = jpeg_info(bytes);
  if (!info) return nullptr;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, info->width, info->height);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  // A heap copy that cairo owns once attached; its destroy callback deletes the copy along with
  // the surface. If attaching fails, cairo has taken nothing and the copy is deleted here.
  auto* copy = new std::string(bytes);
  if (cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(copy->data()),
                                  copy->size(), [](void* data) { delete static_cast<std::string*>(data); },
                                  copy) != CAIRO_STATUS_SUCCESS) {
    delete copy;
    cairo_surface_destroy(image);
    return nullptr;
  }
  return SurfacePtr(image, cairo_surface_destroy);
}

// ---- what the layout pass produces

struct TextPiece {
  // x is absolute across the page and y is measured down from the row's top. height is the
  // layout's, used to skip or split texts.
  LayoutPtr layout;
  double x, y, height;
  Color color;
};

struct Rect {
  double x, y, w, h;
  Color color;
  double stroke = 0;  // line width; 0 fills
};

struct Picture {
  SurfacePtr image;
  double x, y, w, h;
};

// A strip of the page as wide as the body: a table row, a grid row, a paragraph. Positions are
// absolute across, relative to the row's top down.
struct Row {
  // The row's full height, which can exceed its texts' heights because of padding and rules.
  double height = 0;
  bool splittable = false;  // running text may continue on the next page at any line
  std::vector<Rect> rects;
  std::vector<Picture> pictures;
  std::vector<TextPiece> texts;

  // Returns the layout's height so callers can stack pieces with y += add(...).
  double add(LayoutPtr layout, double x, double y, Color color) {
    double h = height_of(layout.get());
    texts.push_back({std::move(layout), x, y, h, color});
    return h;
  }
};
using RowPtr = std::shared_ptr<const Row>;

// The part [from, to) of a row, drawn at `top` on its page.
struct Fragment {
  RowPtr row;
  double from, to, top;
};
using Page = std::vector<Fragment>;

// All values are in points. frame_for leaves body_top at 0, and render sets it once the header has
// been measured.
struct Frame {
  double width, height;
  double left, right;
  double body_top, body_bottom;
  double content() const { return right - left; }
};

Frame frame_for(Orientation o) {
  Frame f{};
  // In portrait the page is 595.276 wide and 841.890 high, so content() is 595.276 - 2 × 42.5 =
  // 510.276.
  f.width = o == Orientation::kLandscape ? kA4Long : kA4Short;
  f.height = o == Orientation::kLandscape ? kA4Short : kA4Long;
  f.left = kMarginSide;
  f.right = f.width - kMarginSide;
  // The footer takes kFooterHeight above the bottom margin: 841.890 - 30 - 18 = 793.890 in
  // portrait.
  f.body_bottom = f.height - kMarginBottom - kFooterHeight;
  return f;
}

// The cut nearest above `limit` that passes through no line of text: lines of the cells beside
// each other must all end there.
double cut_point(const Row& row, double from, double limit) {
  // Collects the vertical range of every line of every text that overlaps [from, limit).
  std::vector<std::pair<double, double>> lines;
  for (const auto& t : row.texts) {
    if (t.y >= limit || t.y + t.height <= from) continue;
    PangoLayoutIter* it = pango_layout_get_iter(t.layout.get());
    do {
      int y0 = 0, y1 = 0;
      pango_layout_iter_get_line_yrange(it, &y0, &y1);
      lines.emplace_back(t.y + points(y0), t.y + points(y1));
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
  }
  double cut = limit;
  for (bool moved = true; moved;) {
    moved = false;
    for (auto [top, bottom] : lines)
      if (top < cut - kEpsilon && cut < bottom - kEpsilon) {
        cut = top;
        moved = true;
      }
  }
  return cut;
}

// Fills pages top to bottom with rows.
class Composer {
 public:
  // Opens the first page at once, so frame.body_top must be set before construction. The Frame is
  // held by reference and must outlive the Composer.
  explicit Composer(const Frame& frame) : frame_(frame) { new_page(); }

  // Leaves the Composer with no pages; call it once layout is finished.
  std::vector<Page> take_pages() { return std::move(pages_); }

  void break_page() {
    // Nothing is added to a page that is still empty, so consecutive breaks give one new page.
    if (!fresh()) new_page();
  }
  // Moves to a new page unless `height` more points fit on this one.
  void keep(double height) {
    // On a fresh page it stays, because a new page would give no more room.
    if (y_ + height > frame_.body_bottom + kEpsilon && !fresh()) new_page();
  }
  void gap(double height) {
    // No gap is added at a page's top, and y_ never goes below body_bottom.
    if (!fresh()) y_ = std::min(y_ + height, frame_.body_bottom);
  }
  // A row repeated at the top of every new page (a table's heading row); null for none.
  void repeat(RowPtr row) { repeat_ = std::move(row); }

  void place(const RowPtr& row) {
    // Places the row in pieces. Each loop either finishes the row, moves it whole to a new page,
    // or puts the part above a cut here and continues from that cut.
    double from = 0;
    for (;;) {
      double room = frame_.body_bottom - y_;
      // The rest fits. For example, a 100-point row cut at 36 has 64 left to place at the top of
      // the next page.
      if (row->height - from <= room + kEpsilon) {
        add(row, from, row->height);
        return;
      }
      // Unsplittable rows move whole while the page holds anything; on a fresh page even they are
      // cut between lines.
      if (from == 0 && !row->splittable && !fresh()) {
        new_page();
        continue;
      }
      double cut = cut_point(*row, from, from + room);
      // No line ends inside the room. A new page gives a full page of room, and only a fresh page
      // is cut through a line.
      if (cut <= from + kEpsilon) {
        if (!fresh()) {
          new_page();
          continue;
        }
        cut = from + room;  // one line taller than a page: cut through it
      }
      add(row, from, cut);
      from = cut;
      new_page();
    }
  }

 private:
  // Fresh means there is nothing below the repeated heading row, which new_page counts into
  // page_top_.
  bool fresh() const { return y_ <= page_top_ + kEpsilon; }
  void new_page() {
    // Checked before adding, so at most kMaxPages pages ever exist; the throw ends the whole
    // render.
    if (pages_.size() >= static_cast<std::size_t>(kMaxPages))
      throw TooLarge("Il documento supererebbe le " + std::to_string(kMaxPages) + " pagine.");
    pages_.emplace_back();
    y_ = frame_.body_top;
    // The repeated row goes first, then page_top_ moves under it so it does not count as content.
    if (repeat_) add(repeat_, 0, repeat_->height);
    page_top_ = y_;
  }
  void add(const RowPtr& row, double from, double to) {
    pages_.back().push_back({row, from, to, y_});
    // Fragments are placed one after another with no space between; only gap() moves y_ between
    // them.
    y_ += to - from;
  }

  const Frame& frame_;
  std::vector<Page> pages_;
  RowPtr repeat_;
  double y_ = 0;
  double page_top_ = 0;
};

// ---- the company header

struct Header {
  // Measured once and drawn on every page. height is the tallest of the logo, the name above the
  // address lines, and the running title.
  LayoutPtr name, lines, running_title;
  SurfacePtr logo;
  double logo_w = 0, logo_h = 0;
  double height = 0;
};

// Skips empty parts, so no separator is left dangling: {"a", "", "b"} joined with ", " gives "a,
// b".
std::string joined(std::initializer_list<std::string> parts, std::string_view separator) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// Up to three lines (address, tax codes and contacts); each line is dropped when all its parts are
// empty.
std::string company_lines(const Letterhead& c) {
  std::string place = joined({c.zip_code, c.city}, " ");
  if (!c.province.empty()) place = joined({place, "(" + c.province + ")"}, " ");
  // The country is shown only when it is not "IT".
  std::string address = joined({c.address, place, c.country == "IT" ? std::string() : c.country}, ", ");
  std::string tax =
      joined({c.vat_number.empty() ? std::string() : "P.IVA " + c.vat_number,
              c.fiscal_code.empty() || c.fiscal_code == c.vat_number ? std::string() : "C.F. " + c.fiscal_code},
             " · ");
  std::string contact = joined({c.phone.empty() ? std::string() : "Tel. " + c.phone, c.email}, " · ");
  return joined({address, tax, contact}, "\n");
}

Header make_header(Typesetter& ts, const Document& doc, const Frame& f) {
  Header h;
  // PNG comes first; JPEG is tried only when the PNG is missing or rejected and JPEG bytes exist.
  h.logo = load_png(doc.company.logo_png);
  if (!h.logo && !doc.company.logo_jpeg.empty()) h.logo = load_jpeg(doc.company.logo_jpeg);
  if (h.logo) {
    double iw = cairo_image_surface_get_width(h.logo.get()), ih = cairo_image_surface_get_height(h.logo.get());
    // Fits the 100 × 42 box and keeps the ratio: a 400 × 100 logo gets min(0.25, 0.42) = 0.25, so
    // it is drawn at 100 × 25.
    double scale = std::min(kLogoMaxWidth / iw, kLogoMaxHeight / ih);
    h.logo_w = iw * scale;
    h.logo_h = ih * scale;
  }
  // The running title of the following pages takes the right-hand side.
  double text_width = f.content() * (1 - kRunningTitleShare) - kLogoGap - (h.logo ? h.logo_w + kLogoGap : 0);
  // In portrait with a 100-point logo, name and address get 510.276 × 0.7 - 10 - 110 = 237.19
  // points.
  h.name = ts.text(doc.company.name, kCompanyName, text_width);
  h.lines = ts.text(company_lines(doc.company), kCompanyLines, text_width);
  h.running_title = ts.text(doc.title, kRunningTitle, f.content() * kRunningTitleShare, Align::kRight);
  // The running title is counted even on the first page, where it is not drawn, so every page has
  // the same body_top.
  h.height =
      std::max({h.logo_h, height_of(h.name.get()) + 1 + height_of(h.lines.get()), height_of(h.running_title.get())});
  return h;
}

// ---- blocks into rows

class Builder {
 public:
  // The visitor passed to std::visit for each block. Each block becomes one or more Rows, handed
  // to the Composer in document order.
  Builder(Typesetter& ts, Composer& composer, const Frame& f) : ts_(ts), c_(composer), f_(f) {}

  // Title and subtitle make one unsplittable row, with 4 points below them.
  void title(const Document& doc) {
    if (doc.title.empty() && doc.subtitle.empty()) return;
    auto row = std::make_shared<Row>();
    double y = 0;
    if (!doc.title.empty()) y += row->add(ts_.text(doc.title, kTitle, f_.content()), f_.left, y, kTitle.color);
    if (!doc.subtitle.empty())
      y += 1 + row->add(ts_.text(doc.subtitle, kSubtitle, f_.content()), f_.left, y + 1, kSubtitle.color);
    row->height = y + 4;
    c_.place(row);
    c_.gap(kBlockGap);
  }

  void operator()(const Heading& h) {
    auto row = std::make_shared<Row>();
    double th = row->add(ts_.text(h.text, kSection, f_.content()), f_.left, 0, kSection.color);
    // An accent rule 1.5 points under the text and 0.7 thick; the row ends 6 points below the
    // text.
    row->rects.push_back({f_.left, th + 1.5, f_.content(), 0.7, kAccent});
    row->height = th + 6;
    // Moves to a new page unless the heading and kKeepWithNext points fit together.
    c_.keep(row->height + kKeepWithNext);
    c_.place(row);
  }

  void operator()(const Text& t) {
    auto row = std::make_shared<Row>();
    // Body text may break between any two lines.
    row->splittable = true;
    row->height = row->add(ts_.text(t.text, kBody, f_.content()), f_.left, 0, kBody.color);
    c_.place(row);
    c_.gap(kBlockGap);
  }

  void operator()(const FieldGrid& g) {
    // For example, three columns across 510.276 points are each (510.276 - 2 × 14) / 3 = 160.76
    // wide.
    int columns = std::clamp(g.columns, 1, 4);
    double w = (f_.content() - (columns - 1) * kGridGap) / columns;
    // Fields fill rows left to right, `columns` at a time; the last row may be short.
    for (std::size_t first = 0; first < g.fields.size(); first += columns) {
      auto row = std::make_shared<Row>();
      double h = 0;
      std::size_t end = std::min(g.fields.size(), first + columns);
      for (std::size_t i = first; i < end; ++i) {
        const Field& field = g.fields[i];
        double x = f_.left + static_cast<double>(i - first) * (w + kGridGap);
        double lh = row->add(ts_.text(field.label, kLabel, w), x, 0, kLabel.color);
        // An empty value draws a dash, so the rule still sits under a value's height.
        double vh = row->add(ts_.text(field.value.empty() ? "—" : field.value, kBody, w), x, lh + 1, kBody.color);
        h = std::max(h, lh + 1 + vh);
      }
      for (std::size_t i = first; i < end; ++i)
        row->rects.push_back(
            {f_.left + static_cast<double>(i - first) * (w + kGridGap), h + 2.5, w, kRuleWidth, kRule});
      // Each field gets a rule under the tallest field's text, and the row keeps 5 points below
      // the rule.
      row->height = h + 2.5 + kRuleWidth + 5;
      c_.place(row);
    }
    // Those 5 points count toward the block gap.
    c_.gap(kBlockGap - 5);
  }

  void operator()(const Table& t) {
    std::vector<markdown::Inline> head;
    // Table cells come from records and are shown as plain runs, never parsed as Markdown.
    for (const auto& col : t.columns) head.push_back(plain(col.heading));
    std::vector<std::vector<markdown::Inline>> rows;
    rows.reserve(t.rows.size());
    for (const auto& r : t.rows) {
      auto& out = rows.emplace_back();
      for (const auto& cell : r) out.push_back(plain(cell));
    }
    table(t.columns, head, rows, t.empty_text);
    c_.gap(kBlockGap);
  }

  void operator()(const Notes& n) {
    for (const auto& b : markdown::parse(n.markdown)) {
      switch (b.kind) {
        case markdown::Block::Kind::kHeading: {
          // Note headings take the smaller kNoteHeadings styles; a level outside 1–3 is clamped.
          const Style& s = kNoteHeadings[std::clamp(b.level, 1, 3) - 1];
          auto row = std::make_shared<Row>();
          row->height = row->add(ts_.text(b.lines.front(), s, f_.content()), f_.left, 0, s.color) + 2;
          c_.keep(row->height + kKeepWithNext);
          c_.place(row);
          break;
        }
        case markdown::Block::Kind::kParagraph: {
          markdown::Inline runs;
          for (const auto& line : b.lines) {
            // A line-end run joins the paragraph's lines, so they stay separate lines within one
            // layout.
            if (!runs.empty()) runs.push_back({"\n"});
            runs.insert(runs.end(), line.begin(), line.end());
          }
          auto row = std::make_shared<Row>();
          row->splittable = true;
          row->height = row->add(ts_.text(runs, kBody, f_.content()), f_.left, 0, kBody.color);
          c_.place(row);
          break;
        }
        case markdown::Block::Kind::kList:
          for (const auto& item : b.lines) {
            auto row = std::make_shared<Row>();
            row->splittable = true;
            // The bullet has width 0 and never wraps; the item wraps within the width left after a
            // 14-point indent.
            row->add(ts_.text("•", kBody, 0), f_.left + 4, 0, kBody.color);
            row->height = row->add(ts_.text(item, kBody, f_.content() - 14), f_.left + 14, 0, kBody.color) + 1.5;
            c_.place(row);
          }
          break;
        case markdown::Block::Kind::kTable: {
          // Markdown rows can differ in length. The table gets as many default Columns as its
          // widest row, and short rows get empty cells.
          std::size_t n = b.lines.size();
          for (const auto& r : b.rows) n = std::max(n, r.size());
          table(std::vector<Column>(n), b.lines, b.rows, {});
          break;
        }
      }
      // kNoteGap follows each Markdown block.
      c_.gap(kNoteGap);
    }
    c_.gap(kBlockGap - kNoteGap);
  }

  void operator()(const Signatures& s) {
    // Three boxes across 510.276 points are (510.276 - 24) / 3 = 162.09 wide, and 150.09 inside
    // the padding.
    double w = (f_.content() - (kSignaturesPerRow - 1) * kSignatureGap) / kSignaturesPerRow;
    double inner = w - 2 * kSignaturePad;
    for (std::size_t first = 0; first < s.items.size(); first += kSignaturesPerRow) {
      auto row = std::make_shared<Row>();
      std::size_t end = std::min(s.items.size(), first + kSignaturesPerRow);
      double h = 0;
      for (std::size_t i = first; i < end; ++i) {
        const Signature& sig = s.items[i];
        double x = f_.left + static_cast<double>(i - first) * (w + kSignatureGap);
        double y = kSignaturePad;
        y += row->add(ts_.text(sig.caption, kLabel, inner), x + kSignaturePad, y, kLabel.color) + 3;
        // Only PNG signatures are drawn. Without one, the image area stays blank at its full
        // height, so the boxes in a row line up.
        if (SurfacePtr image = load_png(sig.png)) {
          double iw = cairo_image_surface_get_width(image.get()), ih = cairo_image_surface_get_height(image.get());
          double scale = std::min(inner / iw, kSignatureImageHeight / ih);
          double pw = iw * scale, ph = ih * scale;
          row->pictures.push_back(
              {image, x + kSignaturePad + (inner - pw) / 2, y + (kSignatureImageHeight - ph) / 2, pw, ph});
        }
        y += kSignatureImageHeight + 2;
        row->rects.push_back({x + kSignaturePad, y, inner, kRuleWidth, kRule});
        y += 3;
        // A blank keeps the name line's height when the name is empty.
        y += row->add(ts_.text(sig.name.empty() ? " " : sig.name, kBody, inner), x + kSignaturePad, y, kBody.color);
        if (!sig.date.empty())
          y += row->add(ts_.text(sig.date, kLabel, inner), x + kSignaturePad, y + 1, kLabel.color) + 1;
        // The row height follows the tallest box, and every border below uses it, so all the boxes
        // match.
        h = std::max(h, y + kSignaturePad);
      }
      for (std::size_t i = first; i < end; ++i)
        row->rects.push_back({f_.left + static_cast<double>(i - first) * (w + kSignatureGap), 0, w, h, kRule, 0.8});
      row->height = h + 4;
      c_.place(row);
    }
    c_.gap(kBlockGap);
  }

  void operator()(const PageBreak&) { c_.break_page(); }

 private:
  // Column widths are shares of the body by weight, with negative weights counted as 0; if all
  // weights are 0, the widths are equal. Weights 2, 1, 1 over 510.276 points give 255.14, 127.57
  // and 127.57.
  void table(const std::vector<Column>& columns, const std::vector<markdown::Inline>& head,
             const std::vector<std::vector<markdown::Inline>>& rows, const std::string& empty_text) {
    if (columns.empty()) return;
    double total = 0;
    for (const auto& col : columns) total += std::max(col.weight, 0.0);
    std::vector<double> xs, ws;
    double x = f_.left;
    for (const auto& col : columns) {
      double w = total > 0 ? f_.content() * std::max(col.weight, 0.0) / total : f_.content() / columns.size();
      xs.push_back(x);
      ws.push_back(w);
      x += w;
    }
    auto make_row = [&](const std::vector<markdown::Inline>& cells, const Style& style, bool heading) {
      auto row = std::make_shared<Row>();
      double h = 0;
      static const markdown::Inline kNone;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        // At least 1 point, so even a very narrow column still gets a positive wrap width.
        double inner = std::max(ws[i] - 2 * kCellPadX, 1.0);
        // A short row leaves its later cells empty; cells beyond the last column are not drawn.
        const markdown::Inline& cell = i < cells.size() ? cells[i] : kNone;
        h = std::max(
            h, row->add(ts_.text(cell, style, inner, columns[i].align), xs[i] + kCellPadX, kCellPadY, style.color));
      }
      row->height = h + 2 * kCellPadY;
      // The fill is pushed before the bottom rule, and rects are drawn in order, so the rule stays
      // visible.
      if (heading) row->rects.push_back({f_.left, 0, f_.content(), row->height, kHeadFill});
      row->rects.push_back({f_.left, row->height - kRuleWidth, f_.content(), kRuleWidth, kRule});
      return row;
    };

    RowPtr heading = make_row(head, kTableHead, true);
    RowPtr first;
    // With no rows, one italic line of empty_text across the table takes the first row's place.
    if (rows.empty()) {
      auto row = std::make_shared<Row>();
      row->height = row->add(ts_.text(empty_text, kEmpty, f_.content() - 2 * kCellPadX), f_.left + kCellPadX, kCellPadY,
                             kEmpty.color) +
                    2 * kCellPadY;
      first = row;
    } else {
      first = make_row(rows.front(), kTableBody, false);
    }
    double body = f_.body_bottom - f_.body_top;
    // The heading row needs room for the first row too, so it is not left alone at the foot of a
    // page. The first row is counted at no more than half the body height, so a very tall row
    // still lets the table start here.
    c_.keep(heading->height + std::min(first->height, body / 2));
    c_.place(heading);
    // A heading row that took a third of the page would leave little room for the rows.
    if (heading->height <= body / 3) c_.repeat(heading);
    // If a row moves to a new page, the heading row is placed on top again, until repeat(nullptr)
    // ends this.
    c_.place(first);
    for (std::size_t i = 1; i < rows.size(); ++i) c_.place(make_row(rows[i], kTableBody, false));
    c_.repeat(nullptr);
  }

  Typesetter& ts_;
  Composer& c_;
  const Frame& f_;
};

// ---- drawing

void set_color(cairo_t* cr, Color c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Draws the whole layout with its top-left corner at (x, y).
void draw_text(cairo_t* cr, PangoLayout* layout, double x, double y, Color color) {
  set_color(cr, color);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
}

// The lines of `t` that start in [from, to): the clip hides what is out of the fragment, but the
// text layer would still hold it, and a search or a copy would find every split line twice.
void draw_lines(cairo_t* cr, const TextPiece& t, double from, double to) {
  set_color(cr, t.color);
  PangoLayoutIter* it = pango_layout_get_iter(t.layout.get());
  do {
    int y0 = 0, y1 = 0;
    pango_layout_iter_get_line_yrange(it, &y0, &y1);
    double top = t.y + points(y0);
    // A line that starts above the fragment was drawn on the previous page; one that starts at or
    // below `to` is drawn on the next.
    if (top < from - kEpsilon || top >= to) continue;
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    // Each line is placed on its baseline and offset by its logical x, which carries centred or
    // right alignment.
    cairo_move_to(cr, t.x + points(logical.x), t.y + points(pango_layout_iter_get_baseline(it)));
    pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(it));
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
}

// Scales the surface from its pixel size to w × h points, inside a saved state.
void draw_picture(cairo_t* cr, const Picture& p) {
  cairo_save(cr);
  cairo_translate(cr, p.x, p.y);
  cairo_scale(cr, p.w / cairo_image_surface_get_width(p.image.get()),
              p.h / cairo_image_surface_get_height(p.image.get()));
  cairo_set_source_surface(cr, p.image.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

void draw_fragment(cairo_t* cr, const Fragment& f, const Frame& frame) {
  const Row& row = *f.row;
  // Partial means the row was split, so it is clipped to its slice and its texts are drawn line by
  // line.
  bool partial = f.from > kEpsilon || f.to < row.height - kEpsilon;
  cairo_save(cr);
  if (partial) {
    cairo_rectangle(cr, 0, f.top, frame.width, f.to - f.from);
    cairo_clip(cr);
  }
  // Row coordinates now land on the page: with from 36 and top 72, row y 36 is drawn at 72.
  cairo_translate(cr, 0, f.top - f.from);
  for (const auto& r : row.rects) {
    // Rects, then pictures, then texts are drawn, so text lies over fills; anything outside [from,
    // to) is skipped.
    if (r.y >= f.to || r.y + r.h <= f.from) continue;
    set_color(cr, r.color);
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    if (r.stroke > 0) {
      cairo_set_line_width(cr, r.stroke);
      cairo_stroke(cr);
    } else {
      cairo_fill(cr);
    }
  }
  for (const auto& p : row.pictures)
    if (p.y < f.to && p.y + p.h > f.from) draw_picture(cr, p);
  for (const auto& t : row.texts) {
    if (t.y >= f.to || t.y + t.height <= f.from) continue;
    if (partial)
      draw_lines(cr, t, f.from, f.to);
    else
      draw_text(cr, t.layout.get(), t.x, t.y, t.color);
  }
  cairo_restore(cr);
}

void draw_header(cairo_t* cr, const Header& h, const Frame& f, bool first_page) {
  double x = f.left;
  if (h.logo) {
    draw_picture(cr, {h.logo, x, kMarginTop, h.logo_w, h.logo_h});
    x += h.logo_w + kLogoGap;
  }
  // Name and address start to the right of the logo, or at the left margin when there is none.
  draw_text(cr, h.name.get(), x, kMarginTop, kCompanyName.color);
  draw_text(cr, h.lines.get(), x, kMarginTop + height_of(h.name.get()) + 1, kCompanyLines.color);
  // The first page has the title block; the others name the document here.
  if (!first_page)
    draw_text(cr, h.running_title.get(), f.right - f.content() * kRunningTitleShare, kMarginTop, kRunningTitle.color);
  set_color(cr, kRule);
  // The rule sits kHeaderRuleGap below the header's tallest part, above where body_top begins.
  cairo_rectangle(cr, f.left, kMarginTop + h.height + kHeaderRuleGap, f.content(), kRuleWidth);
  cairo_fill(cr);
}

void draw_footer(cairo_t* cr, Typesetter& ts, const Frame& f, const std::string& note, std::size_t page,
                 std::size_t pages) {
  double y = f.body_bottom + 6;
  set_color(cr, kRule);
  cairo_rectangle(cr, f.left, y, f.content(), kRuleWidth);
  cairo_fill(cr);
  constexpr double kNumbersWidth = 60;
  if (!note.empty())
    draw_text(cr, ts.text(note, kFooter, f.content() - kNumbersWidth).get(), f.left, y + 3, kFooter.color);
  // The note keeps out of the 60 points on the right where these numbers go.
  std::string numbers = std::to_string(page) + " / " + std::to_string(pages);
  draw_text(cr, ts.text(numbers, kFooter, kNumbersWidth, Align::kRight).get(), f.right - kNumbersWidth, y + 3,
            kFooter.color);
}

// Writes the PDF stream: cairo passes each chunk of output, which is appended to the string given
// as closure.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Layout runs to completion before any drawing, so the footer knows the page count.
std::string render(const Document& doc) {
  Typesetter ts;
  Frame frame = frame_for(doc.orientation);
  Header header = make_header(ts, doc, frame);
  // This needs the header's height, and it must come before the Composer, whose first page starts
  // here.
  frame.body_top = kMarginTop + header.height + kHeaderRuleGap + kHeaderGap;

  Composer composer(frame);
  Builder builder(ts, composer, frame);
  builder.title(doc);
  // Each block variant goes to the matching Builder operator(), in document order.
  for (const auto& block : doc.blocks) std::visit(builder, block);
  std::vector<Page> pages = composer.take_pages();

  std::string out;
  // Bytes reach `out` through append_bytes as cairo writes them.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_bytes, &out, frame.width, frame.height);
  // The title passes through clean before it becomes metadata.
  std::string title = clean(doc.title);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Keldra");
  cairo_t* cr = cairo_create(surface);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    draw_header(cr, header, frame, i == 0);
    for (const auto& fragment : pages[i]) draw_fragment(cr, fragment, frame);
    draw_footer(cr, ts, frame, doc.footer_note, i + 1, pages.size());
    cairo_show_page(cr);
  }
  // Read before cairo_destroy. cairo_surface_finish then writes the rest of the PDF into out, and
  // any error it hits shows in the surface's status.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("PDF: ") + cairo_status_to_string(status));
  return out;
}

std::optional<ImageInfo> inspect_image(std::string_view bytes) {
  // JPEGs are recognised from their headers alone; anything else must decode fully as a PNG.
  if (auto jpeg = jpeg_info(bytes)) return jpeg;
  SurfacePtr png = load_png(bytes);
  if (!png) return std::nullopt;
  return ImageInfo{ImageFormat::kPng, cairo_image_surface_get_width(png.get()), cairo_image_surface_get_height(png.get())};
}

}  // namespace keldra::pdf
