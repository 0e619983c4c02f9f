import { describe, expect, it } from 'vitest';
import { PLANT } from '../core/asset/fixture';
import { nodeSearcher } from '../core/asset/node';
import { OVERSCAN, ROW_HEIGHT, rowWindow, treeRows, UNMEASURED_ROWS, visibleNodes } from './tree';

const codes = (nodes: { code_text: string }[]) => nodes.map((n) => n.code_text);

describe('the tree', () => {
  it.each([
    ['nothing collapsed', [], 8],
    ['a collapsed location hides its branch, not the next location', [1], 3],
    ['a collapsed area hides line and equipment only', [3], 6],
    ['a collapse inside a collapsed branch changes nothing more', [1, 3], 3],
  ])('%s', (_, ids, count) => {
    const shown = visibleNodes(PLANT, new Set(ids));
    expect(shown).toHaveLength(count);
    if (ids.includes(1)) expect(codes(shown)).toEqual(['LO#STB001', 'LO#PDV001', 'VE#0001']);
  });

  it('searches every word in any case and order, flat and regardless of collapse', () => {
    const search = nodeSearcher(PLANT);
    const found = treeRows(search, PLANT, '  v101   STB ', new Set([1]));
    expect(found.flat).toBe(true);
    expect(codes(found.rows)).toEqual(['PR#V101', 'AR#P101', 'LI#L002', 'EQ#XCV010101']);
    // The cost centre and level labels are searched too.
    expect(codes(search('cc#m101 processo'))).toEqual(['PR#M101']);
    expect(search('nulla')).toEqual([]);
    expect(treeRows(search, PLANT, '   ', new Set()).flat).toBe(false);
  });

  it('draws only the rows in view of a long list', () => {
    expect(rowWindow(20000, 0, 0)).toEqual({ start: 0, end: UNMEASURED_ROWS });
    const top = 10000 * ROW_HEIGHT;
    const { start, end } = rowWindow(20000, top, 600);
    expect(start).toBe(10000 - OVERSCAN);
    expect(end).toBe(10000 + 600 / ROW_HEIGHT + OVERSCAN);
    expect(rowWindow(5, 0, 600)).toEqual({ start: 0, end: 5 });
  });
});
