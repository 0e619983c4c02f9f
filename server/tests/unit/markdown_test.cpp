// The notes' Markdown subset read exactly as the interface reads it (ui/core/markdown), so that a
// printed note shows what the screen showed.
#include "render/markdown.hpp"

#include <gtest/gtest.h>

namespace keldra::markdown {
namespace {

// A run: plain, "b" bold, "i" italic, "bi" both.
Run r(const char* text, std::string_view style = "") {
  // Bold is set when the style contains 'b' and italic when it contains 'i', checked
  // independently, so "bi" gives both and the default empty style gives a plain run.
  return {text, style.find('b') != std::string_view::npos, style.find('i') != std::string_view::npos};
}
// Only headings use the level member; paragraphs, lists and tables pass 0. A heading's content
// becomes its single line.
Block heading(int level, Inline content) { return {Block::Kind::kHeading, level, {std::move(content)}}; }
// A paragraph holds one Inline per source line, which the first case relies on: "uno" and "due"
// stay separate lines of one block.
Block paragraph(std::vector<Inline> lines) { return {Block::Kind::kParagraph, 0, std::move(lines)}; }
// A list holds one Inline per item, with the "- " or "* " marker already removed.
Block list(std::vector<Inline> items) { return {Block::Kind::kList, 0, std::move(items)}; }
// The head is one Inline per cell and each row is a vector of cells, so an empty cell is an empty
// Inline rather than a missing one.
Block table(std::vector<Inline> head, std::vector<std::vector<Inline>> rows) {
  return {Block::Kind::kTable, 0, std::move(head), std::move(rows)};
}

// The cases show that marks nest: "**a *b* c**" yields a run that is both bold and italic. An
// unclosed "**" still bolds the rest of the text, and "****" yields no runs at all. An underscore
// inside a word toggles italics as well.
TEST(Markdown, InlineMarksToggleBoldAndItalics) {
  const std::pair<const char*, Inline> cases[] = {
      {"semplice", {r("semplice")}},
      {"**a *b* c**", {r("a ", "b"), r("b", "bi"), r(" c", "b")}},
      {"_x_ e *y*", {r("x", "i"), r(" e "), r("y", "i")}},
      {"**aperto senza fine", {r("aperto senza fine", "b")}},
      {"a***b***c", {r("a"), r("b", "bi"), r("c")}},
      {"****", {}},
      {"nome_file_2", {r("nome"), r("file", "i"), r("2")}},
      {"<b>x</b> & <i>", {r("<b>x</b> & <i>")}},
  };
  for (const auto& [text, runs] : cases) EXPECT_EQ(parse_inline(text), runs) << text;
}

TEST(Markdown, BlocksAreHeadingsParagraphsListsAndTables) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<Block> blocks;
  };
  const Case cases[] = {
      {"lines of one paragraph, an empty line between paragraphs",
       "uno\n  due  \n\ntre",
       {paragraph({{r("uno")}, {r("due")}}), paragraph({{r("tre")}})}},
      {"headings of three levels; four hashes are text",
       "# Uno\n## Due\n### **Tre**\n#### Quattro\n#senza",
       {heading(1, {r("Uno")}), heading(2, {r("Due")}), heading(3, {r("Tre", "b")}),
        paragraph({{r("#### Quattro")}, {r("#senza")}})}},
      {"a list after a paragraph line, ended by the next plain line",
       "Ricambi:\n- filtro\n* *cinghia*\ntotale",
       {paragraph({{r("Ricambi:")}}), list({{r("filtro")}, {r("cinghia", "i")}}), paragraph({{r("totale")}})}},
      {"a pipe table: the separator skipped, a paragraph line ends it",
       "| Pezzo | Qtà |\n|:---|---:|\n| **filtro** | 2 |\n|cinghia|1\nfine",
       {table({{r("Pezzo")}, {r("Qtà")}}, {{{r("filtro", "b")}, {r("2")}}, {{r("cinghia")}, {r("1")}}}),
        paragraph({{r("fine")}})}},
      {"a table line ends a pending list; an empty cell stays",
       "- voce\n| a || c |",
       {list({{r("voce")}}), table({{r("a")}, {}, {r("c")}}, {})}},
      {"blank text", "  \n\n ", {}},
      {"Windows line ends and no-break spaces are blanks",
       "\u00a0# Titolo\r\nriga\u00a0\r\n",
       {heading(1, {r("Titolo")}), paragraph({{r("riga")}})}},
      {"markup is text",
       "<script>x</script>\n| <b>y</b> |",
       {paragraph({{r("<script>x</script>")}}), table({{r("<b>y</b>")}}, {})}},
  };
  // Blocks compare whole, so kind, level, lines and rows must all match. A mismatch reports the
  // case name, not the text.
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.blocks) << c.name;
}

}  // namespace
}  // namespace keldra::markdown
