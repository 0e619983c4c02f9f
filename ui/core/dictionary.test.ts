// Every Italian text the views pass to the translator has an English phrase: a missing one shows
// in Italian in English mode, which nothing else would catch.
import { describe, expect, it } from 'vitest';
import { EN, IT } from './dictionary';
import { greeting, operationStyle } from './home/home';
import { MODULE_KEYS, moduleLabel, OPERATION_CODES, operationLabel } from './labels';

// The interface's own sources, read as text at test time.
const SOURCES = import.meta.glob<string>(
  [
    '../**/*.{ts,tsx}',
    '!../node_modules/**',
    '!../dist/**',
    '!../vite/**',
    '!../**/*.test.{ts,tsx}',
  ],
  { query: '?raw', import: 'default', eager: true },
);

const STRING = String.raw`(['"])((?:\\.|(?!\1)[^\\\n])*)\1`;
// A literal that is the whole first argument: `t('…')`, `translate("…", { n })`.
const CALL = new RegExp(String.raw`\b(?:t|translate)\(\s*${STRING}\s*[,)]`, 'g');
// Or one of two: `t(done ? '…' : '…')`.
const CHOICE = new RegExp(
  String.raw`\b(?:t|translate)\(\s*[^'\"()?:;]+\?\s*${STRING}\s*:\s*${STRING.replaceAll('\\1', '\\3')}\s*\)`,
  'g',
);
// Tables translated by lookup: module, tab and detail-part labels, the titles handed to the tabbed
// screen, and the headings, placeholders and empty-list texts the shared lists and toolbars show.
const TABLE_LABEL = new RegExp(
  String.raw`\b(?:label|placeholder|searchPlaceholder|plural|title|newTitle|newLabel|empty):\s*${STRING}`,
  'g',
);
const TABLE_ATTRIBUTE = /<TabbedScreen\s+title="([^"]*)"|\b(?:empty|newTitle|newLabel)="([^"]*)"/g;
// The save button of the form dialog, whose Italian label the dialog translates.
const DIALOG_ATTRIBUTE = /\b(?:saveLabel|savingLabel)=(?:"([^"]*)"|\{'([^']*)'\})/g;
const TABLE_FILE =
  /\b(ScreenTab|ModuleDescriptor|DetailPart|ContributedTab|DocumentKind|Column|LookupDescription|RecordToolbar|RecordList|DataTable)\b/;

function unescape(text: string): string {
  return text.replace(/\\(.)/g, '$1');
}

/** Italian text → the files that hand it to the translator. */
function translatedTexts(): Map<string, Set<string>> {
  const found = new Map<string, Set<string>>();
  const add = (text: string, file: string) => {
    // Coded keys ("status.DRAFT") and texts built at run time are not phrases.
    if (text === '' || Object.hasOwn(IT, text)) return;
    if (!found.has(text)) found.set(text, new Set());
    found.get(text)!.add(file.replace(/^\.\.\//, ''));
  };
  for (const [file, code] of Object.entries(SOURCES)) {
    for (const m of code.matchAll(CALL)) add(unescape(m[2]!), file);
    for (const m of code.matchAll(CHOICE)) {
      add(unescape(m[2]!), file);
      add(unescape(m[4]!), file);
    }
    for (const m of code.matchAll(DIALOG_ATTRIBUTE)) add(m[1] ?? m[2]!, file);
    if (TABLE_FILE.test(code)) {
      for (const m of code.matchAll(TABLE_LABEL)) add(unescape(m[2]!), file);
      for (const m of code.matchAll(TABLE_ATTRIBUTE)) add(m[1] ?? m[2]!, file);
    }
  }
  return found;
}

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('dictionary', () => {
  const texts = translatedTexts();

  it('finds the texts of the views', () => {
    // Guards the scan itself: a broken pattern would find nothing and pass.
    for (const text of ['Aggiorna', 'Magazzino', 'Articoli']) expect(texts.has(text)).toBe(true);
  });

  it('has an English phrase for every text handed to the translator', () => {
    const missing = [...texts]
      .filter(([text]) => !Object.hasOwn(EN, text))
      .map(([text, files]) => `${JSON.stringify(text)}  (${[...files].join(', ')})`)
      .sort();
    expect(missing).toEqual([]);
  });

  it('has an English phrase for the label tables shown through the translator', () => {
    const tables = [
      ...MODULE_KEYS.map(moduleLabel),
      ...OPERATION_CODES.map(operationLabel),
      ...OPERATION_CODES.map((code) => operationStyle(code).verb),
      ...Array.from({ length: 24 }, (_, hour) => greeting(hour)),
    ];
    expect([...new Set(tables)].filter((text) => !Object.hasOwn(EN, text))).toEqual([]);
  });

  it('gives every coded key both languages and keeps the placeholders of every phrase', () => {
    for (const key of Object.keys(IT)) expect(EN[key], key).toBeTruthy();
    for (const [key, english] of Object.entries(EN)) {
      const italian = Object.hasOwn(IT, key) ? IT[key]! : key;
      expect(placeholders(english), key).toEqual(placeholders(italian));
    }
  });
});
