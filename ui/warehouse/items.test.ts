import { describe, expect, it } from 'vitest';
import type { Item } from './api';
import { factsLine, itemSheet, pdfFileName, placeLine } from './items';

const BASE = {
  warehouse_name: 'Centrale',
  internal_code: 'ITM_SKF-CUS_00001',
  name: 'Cuscinetto',
  item_type: 'STOCK',
  expense_type: 'OPEX',
  category_name: 'Cuscinetti',
  um_symbol: 'pz',
  manufacturer: 'SKF',
  manufacturer_part_number: '6204',
  total_stock: '12.5',
  unit_cost: '4.5',
  reorder_point: '0',
  is_active: true,
} as Item;

describe('how an item reads', () => {
  it.each([
    ['everything', BASE, 'Centrale · STOCK · OPEX · Cuscinetti · SKF 6204'],
    [
      'no category, no maker',
      { ...BASE, category_name: null, manufacturer: '', manufacturer_part_number: '' },
      'Centrale · STOCK · OPEX',
    ],
    [
      'a part number alone',
      { ...BASE, manufacturer: '' },
      'Centrale · STOCK · OPEX · Cuscinetti · 6204',
    ],
  ])('detail facts with %s', (_name, item, line) => {
    expect(factsLine(item)).toBe(line);
  });

  it.each([
    [BASE, 'Centrale · Cuscinetti'],
    [{ ...BASE, category_name: null, item_type: 'NON_STOCK' }, 'Centrale · non-stock'],
  ])('list place line %#', (item, line) => {
    expect(placeLine(item)).toBe(line);
  });

  it('saves the PDF under the code, or as "articolo" without one', () => {
    expect(pdfFileName(BASE)).toBe('ITM_SKF-CUS_00001.pdf');
    expect(pdfFileName({ ...BASE, internal_code: '' })).toBe('articolo.pdf');
  });

  it('exports quantities and costs as numbers, missing names as empty cells', () => {
    const sheet = itemSheet([
      BASE,
      { ...BASE, category_name: null, um_symbol: null, is_active: false },
    ]);
    expect(sheet.rows).toEqual([
      [
        'ITM_SKF-CUS_00001',
        'Cuscinetto',
        'STOCK',
        'Centrale',
        'Cuscinetti',
        'pz',
        12.5,
        4.5,
        0,
        true,
      ],
      ['ITM_SKF-CUS_00001', 'Cuscinetto', 'STOCK', 'Centrale', '', '', 12.5, 4.5, 0, false],
    ]);
  });
});
