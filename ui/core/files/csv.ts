// CSV files written by the client, in the form spreadsheet programs open without questions:
// semicolons, CRLF, a byte-order mark, and no cell that a spreadsheet would run as a formula.
import { saveFile, withExtension } from './save';

export type CsvCell = string | number | boolean | null | undefined;

// A leading tab or carriage return is dropped by some programs before they look for a formula.
const FORMULA_START = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /[;"\n\r]/;

export function csvCell(value: CsvCell): string {
  let text = value === null || value === undefined ? '' : String(value);
  if (FORMULA_START.test(text)) text = `'${text}`;
  return NEEDS_QUOTES.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** The whole file's text, byte-order mark included. */
export function csvText(
  headers: readonly CsvCell[],
  rows: ReadonlyArray<readonly CsvCell[]>,
): string {
  const lines = [headers, ...rows].map((line) => line.map(csvCell).join(';'));
  return '\uFEFF' + lines.join('\r\n');
}

export function exportCsv(
  fileName: string,
  headers: readonly CsvCell[],
  rows: ReadonlyArray<readonly CsvCell[]>,
): Promise<boolean> {
  const blob = new Blob([csvText(headers, rows)], { type: 'text/csv;charset=utf-8' });
  return saveFile(blob, withExtension(fileName, '.csv'));
}
