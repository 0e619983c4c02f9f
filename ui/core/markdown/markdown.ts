// The small Markdown subset of notes, read into a tree of plain texts. Nothing here is ever
// interpreted as markup: the renderer draws these texts as text.

export interface Run {
  text: string;
  bold: boolean;
  italic: boolean;
}

/** A line of runs. */
export type Inline = Run[];

export type Block =
  | { kind: 'heading'; level: 1 | 2 | 3; content: Inline }
  | { kind: 'paragraph'; lines: Inline[] }
  | { kind: 'list'; items: Inline[] }
  | { kind: 'table'; head: Inline[]; rows: Inline[][] };

/** "**" toggles bold, a single "*" or "_" italics; each toggle ends the run before it. */
export function inline(text: string): Inline {
  const runs: Inline = [];
  let bold = false;
  let italic = false;
  let current = '';
  const flush = () => {
    if (current !== '') runs.push({ text: current, bold, italic });
    current = '';
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '*' && text[i + 1] === '*') {
      flush();
      bold = !bold;
      i++;
    } else if (c === '*' || c === '_') {
      flush();
      italic = !italic;
    } else {
      current += c;
    }
  }
  flush();
  return runs;
}

const SEPARATOR = /^[|\s:-]*$/;
const HEADING = /^(#{1,3}) (.*)$/;

function cells(line: string): string[] {
  let inner = line.slice(1);
  if (inner.endsWith('|')) inner = inner.slice(0, -1);
  return inner.split('|').map((cell) => cell.trim());
}

export function parseMarkdown(text: string): Block[] {
  const blocks: Block[] = [];
  let paragraph: string[] = [];
  let list: string[] = [];
  let table: { head: string[]; rows: string[][] } | null = null;

  const endParagraph = () => {
    if (paragraph.length) blocks.push({ kind: 'paragraph', lines: paragraph.map(inline) });
    paragraph = [];
  };
  const endList = () => {
    if (list.length) blocks.push({ kind: 'list', items: list.map(inline) });
    list = [];
  };
  const endTable = () => {
    if (table) {
      blocks.push({
        kind: 'table',
        head: table.head.map(inline),
        rows: table.rows.map((row) => row.map(inline)),
      });
    }
    table = null;
  };

  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line.startsWith('|')) {
      endParagraph();
      endList();
      if (SEPARATOR.test(line)) continue;
      if (table) table.rows.push(cells(line));
      else table = { head: cells(line), rows: [] };
      continue;
    }
    endTable();
    const heading = HEADING.exec(line);
    if (line === '') {
      endParagraph();
      endList();
    } else if (heading) {
      endParagraph();
      endList();
      const level = heading[1]!.length as 1 | 2 | 3;
      blocks.push({ kind: 'heading', level, content: inline(heading[2]!) });
    } else if (line.startsWith('- ') || line.startsWith('* ')) {
      endParagraph();
      list.push(line.slice(2));
    } else {
      endList();
      paragraph.push(line);
    }
  }
  endTable();
  endParagraph();
  endList();
  return blocks;
}
