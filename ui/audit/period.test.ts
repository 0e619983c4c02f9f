import { describe, expect, it } from 'vitest';
import { dayEnd, dayStart, pageCount, stateRows } from './period';

describe('audit period and pages', () => {
  it('spans a whole local day', () => {
    const from = new Date(dayStart('2026-03-03'));
    const to = new Date(dayEnd('2026-03-03'));
    expect([from.getDate(), from.getHours(), from.getMinutes()]).toEqual([3, 0, 0]);
    expect([to.getDate(), to.getHours(), to.getMinutes(), to.getSeconds()]).toEqual([
      3, 23, 59, 59,
    ]);
    expect([dayStart(''), dayEnd('')]).toEqual(['', '']);
  });

  it.each([
    [0, 1],
    [50, 1],
    [51, 2],
  ])('%i entries make %i pages', (total, pages) => {
    expect(pageCount(total)).toBe(pages);
  });

  it('lists every field of either side once, by name', () => {
    expect(stateRows({ b: 1, a: null }, { c: 2, b: 3 })).toEqual([
      { field: 'a', before: null, after: undefined },
      { field: 'b', before: 1, after: 3 },
      { field: 'c', before: undefined, after: 2 },
    ]);
  });
});
