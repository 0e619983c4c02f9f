/*
 * Turns note text into Blocks one line at a time. Each line is first trimmed with blank_length's
 * idea of a blank. It is then sorted as a table row, heading, list item, blank line or paragraph
 * text. parse keeps at most one paragraph, list or table open, and a line of another kind closes
 * it. Every finished line or cell passes through parse_inline, which copies its text into Runs, so
 * the blocks own their text once parse returns.
 */
#include "render/markdown.hpp"

#include <optional>

namespace keldra::markdown {
namespace {

// The interface trims lines with JavaScript's trim(): ASCII blanks and line ends, no-break and
// other Unicode spaces, the byte order mark. Returns the length of the blank at `s`'s start (or,
// with `at_end`, at its end), 0 when there is none.
std::size_t blank_length(std::string_view s, bool at_end) {
  // Takes one candidate character as bytes: either one of the single-byte blanks, or one of
  // kWide's two- or three-byte UTF-8 sequences.
  auto is_blank = [](std::string_view c) {
    if (c.size() == 1) return c == " " || c == "\t" || c == "\n" || c == "\r" || c == "\v" || c == "\f";
    static constexpr std::string_view kWide[] = {"\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                                 "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028",
                                                 "\u2029", "\u202f", "\u205f", "\u3000", "\ufeff"};
    for (auto w : kWide)
      if (c == w) return true;
    return false;
  };
  // Tries the first 1, 2 and 3 bytes (the last ones, with at_end), which are the lengths of
  // kWide's entries. For a two-byte space followed by "x", n 1 fails and n 2 matches, giving 2.
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
    if (is_blank(at_end ? s.substr(s.size() - n) : s.substr(0, n))) return n;
  return 0;
}

// Peels one blank at a time from each end until blank_length finds none; an all-blank line becomes
// empty.
std::string_view trimmed(std::string_view s) {
  while (std::size_t n = blank_length(s, false)) s.remove_prefix(n);
  while (std::size_t n = blank_length(s, true)) s.remove_suffix(n);
  return s;
}

// A line of pipes, blanks, colons and dashes only: the row under a table's heading.
bool is_separator(std::string_view line) {
  while (!line.empty()) {
    // Pipes, colons and dashes take one byte each; anything else must be a blank, or the line is a
    // heading or data row.
    std::size_t n = line.front() == '|' || line.front() == ':' || line.front() == '-' ? 1 : blank_length(line, false);
    if (n == 0) return false;
    line.remove_prefix(n);
  }
  return true;
}

// Expects `line` to start with '|', which parse checks first, and drops that pipe and one trailing
// pipe: "| a | b |" gives "a" and "b", and "|a" gives "a".
std::vector<std::string_view> cells(std::string_view line) {
  std::string_view inner = line.substr(1);
  if (!inner.empty() && inner.back() == '|') inner.remove_suffix(1);
  std::vector<std::string_view> out;
  for (;;) {
    auto bar = inner.find('|');
    out.push_back(trimmed(inner.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    inner.remove_prefix(bar + 1);
  }
  return out;
}

// "# " to "### " followed by the heading's text; the text cannot hold a line end of its own
// (the interface's pattern stops at them).
std::optional<std::pair<int, std::string_view>> heading(std::string_view line) {
  // Counts the leading '#'. "####", a lone "#" and "#x" without a blank are not headings and fall
  // through to paragraph text.
  int level = 0;
  while (level < static_cast<int>(line.size()) && line[level] == '#') ++level;
  if (level < 1 || level > 3 || static_cast<std::size_t>(level) >= line.size() || line[level] != ' ')
    return std::nullopt;
  std::string_view text = line.substr(level + 1);
  if (text.find('\r') != std::string_view::npos || text.find("\u2028") != std::string_view::npos ||
      text.find("\u2029") != std::string_view::npos)
    return std::nullopt;
  return std::pair{level, text};
}

}  // namespace

// Each call starts plain, so a marker left open affects only the rest of this text. "a **b** _c_"
// gives "a " plain, "b" bold, " " plain and "c" italic.
Inline parse_inline(std::string_view text) {
  Inline runs;
  bool bold = false, italic = false;
  std::string current;
  auto flush = [&] {
    // Clearing after the move leaves current empty, whatever the moved-from state was.
    if (!current.empty()) runs.push_back({std::move(current), bold, italic});
    current.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Checked before the single '*', so "**" is one bold toggle and "***" is a bold toggle
    // followed by an italic one.
    if (c == '*' && i + 1 < text.size() && text[i + 1] == '*') {
      flush();
      bold = !bold;
      ++i;
    } else if (c == '*' || c == '_') {
      flush();
      italic = !italic;
    } else {
      current += c;
    }
  }
  flush();
  return runs;
}

std::vector<Block> parse(std::string_view text) {
  std::vector<Block> blocks;
  std::vector<std::string_view> paragraph, list;
  std::optional<std::pair<std::vector<std::string_view>, std::vector<std::vector<std::string_view>>>> table;

  auto end_paragraph = [&] {
    if (!paragraph.empty()) {
      Block b{Block::Kind::kParagraph};
      for (auto line : paragraph) b.lines.push_back(parse_inline(line));
      blocks.push_back(std::move(b));
    }
    paragraph.clear();
  };
  auto end_list = [&] {
    if (!list.empty()) {
      Block b{Block::Kind::kList};
      for (auto item : list) b.lines.push_back(parse_inline(item));
      blocks.push_back(std::move(b));
    }
    list.clear();
  };
  auto end_table = [&] {
    if (table) {
      Block b{Block::Kind::kTable};
      for (auto cell : table->first) b.lines.push_back(parse_inline(cell));
      for (const auto& row : table->second) {
        auto& out = b.rows.emplace_back();
        for (auto cell : row) out.push_back(parse_inline(cell));
      }
      blocks.push_back(std::move(b));
    }
    table.reset();
  };

  for (;;) {
    auto newline = text.find('\n');
    // Every line is trimmed, including the empty one after a trailing "\n", so "  | a |" is still
    // a table row; an empty input gives one empty line and no blocks.
    std::string_view line = trimmed(text.substr(0, newline));
    if (!line.empty() && line.front() == '|') {
      end_paragraph();
      end_list();
      // Separator lines are skipped wherever they appear. The first other pipe line becomes the
      // heading cells and later ones become data rows.
      if (!is_separator(line)) {
        if (table)
          table->second.push_back(cells(line));
        else
          table.emplace(cells(line), std::vector<std::vector<std::string_view>>{});
      }
    } else {
      end_table();
      if (line.empty()) {
        end_paragraph();
        end_list();
      } else if (auto h = heading(line)) {
        end_paragraph();
        end_list();
        Block b{Block::Kind::kHeading, h->first};
        b.lines.push_back(parse_inline(h->second));
        blocks.push_back(std::move(b));
      } else if (line.starts_with("- ") || line.starts_with("* ")) {
        end_paragraph();
        list.push_back(line.substr(2));
      } else {
        end_list();
        paragraph.push_back(line);
      }
    }
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  end_table();
  end_paragraph();
  end_list();
  return blocks;
}

}  // namespace keldra::markdown
