import { describe, expect, it } from 'vitest';
import { WORK_ORDER_OPTIONS, workOrderChoices, workOrderOptionsNote } from './options';

const wo = (id: number) => ({ id, number: `WO-${id}`, title: `Lavoro ${id}` });

describe('work-order selector of the document forms', () => {
  it("keeps a document's own work order when the newest ones do not include it", () => {
    expect(workOrderChoices([wo(1)], { workorder_id: 7, workorder_number: 'WO-7' })).toEqual([
      ['1', 'WO-1 Lavoro 1'],
      ['7', 'WO-7'],
    ]);
    expect(workOrderChoices([wo(1)], { workorder_id: 1, workorder_number: 'WO-1' })).toHaveLength(
      1,
    );
    expect(workOrderChoices([wo(1)], { workorder_id: null })).toHaveLength(1);
    expect(workOrderChoices([wo(1)], null)).toHaveLength(1);
  });

  it('says so when the list stopped at its limit', () => {
    const full = Array.from({ length: WORK_ORDER_OPTIONS }, (_, i) => wo(i + 1));
    expect(workOrderOptionsNote(full)).toBe('Sono elencati i 300 WorkOrder più recenti.');
    expect(workOrderOptionsNote(full.slice(1))).toBeNull();
  });
});
