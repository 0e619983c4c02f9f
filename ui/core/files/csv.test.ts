import { describe, expect, it } from 'vitest';
import { csvCell, csvText, type CsvCell } from './csv';

describe('CSV cells', () => {
  it.each<[CsvCell, string]>([
    ['a;b', '"a;b"'],
    ['dice "ciao"', '"dice ""ciao"""'],
    ['riga\nnuova', '"riga\nnuova"'],
    ['a\rb', '"a\rb"'],
    [-5, "'-5"],
    [3.5, '3.5'],
    [true, 'true'],
    [null, ''],
    [undefined, ''],
    ['=SOMMA(A1:A9)', "'=SOMMA(A1:A9)"],
    ['+39 0123', "'+39 0123"],
    ['@utente', "'@utente"],
    ['\t=1+1', "'\t=1+1"],
    // The apostrophe comes first, then the quoting of the whole text.
    ['-1;"x"', `"'-1;""x"""`],
    ['a-b', 'a-b'],
  ])('%j is written %j', (value, written) => {
    expect(csvCell(value)).toBe(written);
  });
});

it('writes a byte-order mark, semicolons and CRLF lines, the header line first', () => {
  expect(
    csvText(
      ['Codice', 'Importo'],
      [
        ['A1', -5],
        [null, 'x;y'],
      ],
    ),
  ).toBe('\uFEFFCodice;Importo\r\nA1;\'-5\r\n;"x;y"');
});
