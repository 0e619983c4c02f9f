// The PDF layout toolkit, read back with poppler's tools: page breaks and repeated table headings,
// page numbers, orientation, Markdown notes, record values that look like markup, images.
#include "render/pdf.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace keldra::pdf {
namespace {

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// A 4x2 red PNG.
const std::string kPng = from_hex(
    "89504e470d0a1a0a0000000d4948445200000004000000020802000000f0caea34000000104944415478da6338212707470cc81c006f0a08"
    "21eea47df90000000049454e44ae426082");

bool have_poppler() {
  return std::system("command -v pdftotext >/dev/null 2>&1 && command -v pdfinfo >/dev/null 2>&1") == 0;
}

// A rendered document in a temporary file, read with poppler's command-line tools.
class Printed {
 public:
  explicit Printed(const Document& doc) {
    char name[] = "/tmp/keldra-pdf-test-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << render(doc);
  }
  ~Printed() { std::remove(path_.c_str()); }

  // Page `page` (1-based) as text; 0 for the whole document.
  std::string text(int page = 0, bool layout = false) const {
    std::string range = page ? "-f " + std::to_string(page) + " -l " + std::to_string(page) + " " : "";
    return run("pdftotext " + std::string(layout ? "-layout " : "") + range + path_ + " -");
  }
  std::string info(const std::string& key) const {
    std::string all = run("pdfinfo " + path_);
    auto at = all.find(key + ":");
    if (at == std::string::npos) return {};
    auto start = all.find_first_not_of(' ', at + key.size() + 1);
    return all.substr(start, all.find('\n', start) - start);
  }
  int pages() const { return std::atoi(info("Pages").c_str()); }
  // Images placed on the pages, as pdfimages lists them (one line each).
  int images() const {
    std::string list = run("pdfimages -list " + path_ + " 2>/dev/null");
    int lines = 0;
    for (char c : list) lines += c == '\n';
    return lines > 2 ? lines - 2 : 0;  // two heading lines
  }

 private:
  static std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
  }
  std::string path_;
};

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The page's last line without blanks: the page numbers, which pdftotext prints as "2/7" since
// the spaces of the small footer font are narrower than its idea of a word gap.
std::string last_line(const std::string& text) {
  std::string line, last;
  for (char c : text) {
    if (c == '\n' || c == '\f') {
      if (!line.empty()) last = line;
      line.clear();
    } else if (c != ' ') {
      line += c;
    }
  }
  return line.empty() ? last : line;
}

Document with_company(Document doc) {
  doc.company.name = "Officine Prova S.r.l.";
  doc.company.address = "Via Roma 1";
  doc.company.zip_code = "25100";
  doc.company.city = "Brescia";
  doc.company.province = "BS";
  doc.company.vat_number = "01234567890";
  return doc;
}

class PdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_poppler()) GTEST_SKIP() << "pdftotext and pdfinfo (poppler-utils) are needed";
  }
};

TEST_F(PdfTest, LongTableBreaksBetweenRowsRepeatingItsHeadingAndNumbersThePages) {
  Document doc = with_company({});
  doc.title = "Elenco ricambi";
  doc.footer_note = "Generato per la prova";
  Table table{{{"Codice articolo", 1}, {"Descrizione", 3}, {"Quantità", 1, Align::kRight}}, {}};
  for (int i = 1; i <= 200; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "R-%03d", i);
    // Every seventh row wraps over three lines: rows of different heights must not be split.
    std::string description = std::string("Ricambio ") + code + (i % 7 ? "" : std::string(" ") + std::string(200, 'x'));
    table.rows.push_back({code, description, std::to_string(i)});
  }
  doc.blocks = {Heading{"Ricambi"}, table};
  Printed pdf(doc);

  int pages = pdf.pages();
  ASSERT_GE(pages, 4);
  std::string all;
  for (int page = 1; page <= pages; ++page) {
    std::string text = pdf.text(page, true);
    all += text;
    EXPECT_EQ(count(text, "Codice articolo"), 1u) << "page " << page;
    EXPECT_NE(text.find("Officine Prova S.r.l."), std::string::npos) << "page " << page;
    EXPECT_EQ(last_line(pdf.text(page)), std::to_string(page) + "/" + std::to_string(pages)) << "page " << page;
    EXPECT_NE(text.find("Generato per la prova"), std::string::npos) << "page " << page;
  }
  // Each row once, in order, with its code and description on the same line of the same page.
  std::size_t last = 0;
  for (int i = 1; i <= 200; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "R-%03d", i);
    EXPECT_EQ(count(all, std::string(code) + " "), 2u) << code;  // the code cell, then the description
    auto at = all.find(std::string(code) + " ");
    ASSERT_NE(at, std::string::npos) << code;
    EXPECT_GT(at, last) << code;
    last = at;
    std::string line = all.substr(at, all.find('\n', at) - at);
    EXPECT_NE(line.find(std::string("Ricambio ") + code), std::string::npos) << line;
  }
}

TEST_F(PdfTest, ARowTallerThanAPageContinuesOnTheNextPagesWithoutLosingLines) {
  std::string tall;
  for (int i = 1; i <= 150; ++i) tall += "riga " + std::to_string(i) + "\n";
  tall += "ultima";
  Document doc;
  doc.blocks = {Table{{{"Nota"}}, {{"prima"}, {tall}, {"dopo"}}}};
  Printed pdf(doc);
  ASSERT_GE(pdf.pages(), 3);
  std::string all = pdf.text();
  for (int i = 1; i <= 150; ++i) EXPECT_EQ(count(all, "riga " + std::to_string(i) + "\n"), 1u) << i;
  EXPECT_LT(all.find("prima"), all.find("riga 1\n"));
  EXPECT_LT(all.find("ultima"), all.find("dopo"));
}

TEST_F(PdfTest, PagesHaveTheSizeOfTheirOrientationAndTheDocumentItsTitle) {
  const std::pair<Orientation, const char*> cases[] = {{Orientation::kPortrait, "595.276 x 841.89 pts (A4)"},
                                                       {Orientation::kLandscape, "841.89 x 595.276 pts (A4)"}};
  for (const auto& [orientation, size] : cases) {
    Document doc;
    doc.title = "Scheda di prova";
    doc.orientation = orientation;
    doc.blocks = {Text{"corpo"}};
    Printed pdf(doc);
    EXPECT_EQ(pdf.info("Page size"), size);
    EXPECT_EQ(pdf.info("Title"), "Scheda di prova");
  }
}

TEST_F(PdfTest, MarkdownNotesPrintTheirTextWithoutTheMarks) {
  Document doc;
  doc.blocks = {
      Notes{"# Controllo annuale\n"
            "Sostituire **subito** il *filtro* e _la cinghia_\n"
            "- voce uno\n"
            "* voce due\n\n"
            "| Pezzo | Qtà |\n|:---|---:|\n| guarnizione | 4 |"}};
  Printed pdf(doc);
  std::string text = pdf.text(1);
  for (const char* expected :
       {"Controllo annuale", "Sostituire subito il filtro e la cinghia", "voce uno", "voce due", "guarnizione"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  for (const char* mark : {"#", "*", "_", "|", "---"}) EXPECT_EQ(text.find(mark), std::string::npos) << mark;
}

TEST_F(PdfTest, ValuesThatLookLikeMarkupArePrintedAsTyped) {
  const std::string value = "<b>x</b> & <i> &amp;";
  Document doc;
  doc.title = value;
  doc.subtitle = value;
  doc.company.name = value;
  doc.footer_note = value;
  doc.blocks = {Heading{value},
                Text{value},
                FieldGrid{{{value, value}}},
                Table{{{value}}, {{value}}},
                Notes{value},
                Signatures{{{value, value, value, ""}}}};
  Printed pdf(doc);
  std::string text = pdf.text(1);
  // Title, subtitle, company, footer, heading, text, label, value, table heading and cell, note,
  // signature caption, name and date.
  EXPECT_EQ(count(text, value), 14u) << text;
  EXPECT_EQ(pdf.info("Title"), value);
}

TEST_F(PdfTest, BytesThatAreNotTextAreLeftOutAndTheRestPrinted) {
  Document doc;
  doc.blocks = {FieldGrid{{{"Matricola", std::string("AB\x01\x7f"
                                                     "12\0"
                                                     "34",
                                                     9)},
                           {"Nota", "caff\xe8 \xff fine"}}}};
  Printed pdf(doc);
  std::string text = pdf.text(1);
  EXPECT_NE(text.find("AB1234"), std::string::npos) << text;
  EXPECT_NE(text.find("caff"), std::string::npos) << text;
  EXPECT_NE(text.find("fine"), std::string::npos) << text;
}

TEST_F(PdfTest, LogoAndSignatureImagesAreDrawnWhenTheyAreReadablePngs) {
  struct Case {
    std::string logo, signature;
    int images;  // placed on the one page
  };
  const Case cases[] = {
      {"", "", 0},
      {kPng, "", 1},
      {kPng, kPng, 2},
      {"not a png", std::string(kPng).substr(0, 40), 0},  // unreadable images are left out, the page stays
      // A chunk that claims 1.4 GB in a file of a few bytes: refused before the decoder allocates it.
      {std::string(kPng).substr(0, 33) + std::string("\x55\x00\x00\x01sPLT", 8) + "cccc", "", 0},
  };
  for (const auto& c : cases) {
    Document doc;
    doc.company.name = "Officine Prova S.r.l.";
    doc.company.logo_png = c.logo;
    doc.blocks = {Signatures{{{"Il tecnico", "Mario Rossi", "13/12/2026", c.signature}}}};
    Printed pdf(doc);
    EXPECT_EQ(pdf.pages(), 1);
    EXPECT_EQ(pdf.images(), c.images) << c.logo.size() << " " << c.signature.size();
    EXPECT_NE(pdf.text(1).find("Mario Rossi"), std::string::npos);
  }
}

TEST(PdfLimits, ADocumentPastThePageLimitIsRefused) {
  Document doc;
  for (int i = 0; i <= kMaxPages; ++i) {
    doc.blocks.emplace_back(Text{"pagina"});
    doc.blocks.emplace_back(PageBreak{});
  }
  EXPECT_THROW(render(doc), TooLarge);
}

}  // namespace
}  // namespace keldra::pdf
