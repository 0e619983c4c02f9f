#pragma once
// The small Markdown subset of notes, the same one the interface draws: headings of three levels,
// paragraphs, "- " lists, pipe tables, "**" bold and "*"/"_" italics. Everything else is text, and
// nothing is ever read as markup: the result is a tree of plain texts.
#include <string>
#include <string_view>
#include <vector>

namespace keldra::markdown {

struct Run {
  std::string text;
  bool bold = false;
  bool italic = false;
  bool operator==(const Run&) const = default;
};

using Inline = std::vector<Run>;  // one line of runs

struct Block {
  enum class Kind { kHeading, kParagraph, kList, kTable };
  Kind kind = Kind::kParagraph;
  int level = 0;                          // headings: 1 to 3
  std::vector<Inline> lines;              // heading: its one line; paragraph: lines; list: items; table: heading cells
  std::vector<std::vector<Inline>> rows;  // table rows
  bool operator==(const Block&) const = default;
};

// "**" toggles bold, a single "*" or "_" italics; each toggle ends the run before it.
Inline parse_inline(std::string_view text);
std::vector<Block> parse(std::string_view text);

}  // namespace keldra::markdown
