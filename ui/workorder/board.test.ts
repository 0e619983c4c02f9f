import { afterAll, describe, expect, it, vi } from 'vitest';
import type { WorkOrderRow } from './api';
import {
  column,
  columnTitle,
  initialColumns,
  isoWeek,
  matches,
  moveDates,
  place,
  readColumns,
  unitOffset,
  type BoardColumn,
  type Period,
} from './board';

// The board counts in local time: these cases run in a zone with summer time.
vi.stubEnv('TZ', 'Europe/Rome');
afterAll(() => {
  vi.unstubAllEnvs();
});

// Monday 9 March 2026, mid-morning, local time.
const MONDAY = new Date(2026, 2, 9, 10, 30);

function wo(over: Partial<WorkOrderRow> = {}): WorkOrderRow {
  return {
    id: 1,
    number: 'WO#1',
    title: 'Pompa',
    status: 'PLANNED',
    extra_statuses: [],
    extra_status_notes: null,
    workorder_type: 'MAINTENANCE',
    maintenance_type: 'PREVENTIVE',
    priority: 'MEDIUM',
    asset_code: null,
    asset_functional_location: null,
    parent_number: null,
    planned_start_date: null,
    planned_end_date: null,
    ...over,
  };
}

const at = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).toISOString();

describe('reading a stored layout', () => {
  it.each<[string, unknown]>([
    ['not an array', { columns: [] }],
    ['no usable column', [1, 'x', { period: { kind: 'rel', unit: 'year' } }]],
    ['empty', []],
  ])('is unreadable when %s', (_, stored) => {
    expect(readColumns(stored)).toBeNull();
  });

  it('skips what makes no sense and repairs the rest', () => {
    const cols = readColumns([
      null,
      { period: { kind: 'bogus' } },
      {
        id: 'a1',
        title: 7,
        period: { kind: 'rel', unit: 'month', from: 1.9, to: 'x' },
        statuses: ['PLANNED', 3],
      },
      { id: '', period: { kind: 'none' } },
    ])!;
    expect(cols).toHaveLength(2);
    expect(cols[0]).toEqual({
      id: 'a1',
      title: '',
      period: { kind: 'rel', unit: 'month', from: 1, to: null },
      statuses: ['PLANNED'],
      extra_statuses: [],
      types: [],
      priorities: [],
    });
    expect(cols[1]!.id).toMatch(/^[0-9a-z]{9}$/);
  });
});

describe('placement', () => {
  it('counts offsets by calendar unit, across summer time and years', () => {
    // Summer time starts on 29 March 2026 in Europe; rounding keeps whole days and weeks.
    expect(unitOffset(new Date(2026, 2, 30, 1), MONDAY, 'week')).toBe(3);
    expect(unitOffset(new Date(2026, 2, 30, 1), MONDAY, 'day')).toBe(21);
    expect(unitOffset(new Date(2027, 0, 2), MONDAY, 'month')).toBe(10);
    expect(unitOffset(new Date(2026, 0, 1), MONDAY, 'quarter')).toBe(0);
    expect(unitOffset(new Date(2025, 11, 31), MONDAY, 'quarter')).toBe(-1);
    expect(isoWeek(new Date(2026, 0, 1))).toBe(1);
    expect(isoWeek(new Date(2027, 0, 1))).toBe(53);
    expect(new Date(2026, 2, 30, 1).getTimezoneOffset()).toBe(-120); // the zone is in force
  });

  it('puts last Friday among the previous weeks and a start-only date by its start', () => {
    const [overdue, week] = initialColumns();
    const friday = wo({ planned_end_date: at(2026, 3, 6) });
    expect(matches(overdue!, friday, MONDAY)).toBe(true);
    expect(matches(week!, friday, MONDAY)).toBe(false);
    expect(matches(week!, wo({ planned_start_date: at(2026, 3, 12) }), MONDAY)).toBe(true);
  });

  it.each<[string, Partial<BoardColumn>, Partial<WorkOrderRow>, boolean]>([
    ['completed left out by default', {}, { status: 'COMPLETED' }, false],
    [
      'completed shown when the column lists it',
      { statuses: ['COMPLETED'] },
      { status: 'COMPLETED' },
      true,
    ],
    ['cancelled left out by default', {}, { extra_statuses: ['CANCELLED'] }, false],
    ['NONE takes work orders without added status', { extra_statuses: ['NONE'] }, {}, true],
    [
      'NONE refuses a blocked one',
      { extra_statuses: ['NONE'] },
      { extra_statuses: ['BLOCKED'] },
      false,
    ],
    ['types filter', { types: ['PRODUCTION'] }, {}, false],
  ])('%s', (_, col, row, expected) => {
    const c = { ...column({ kind: 'any' }), ...col };
    expect(matches(c, wo(row), MONDAY)).toBe(expected);
  });

  it('shows a work order in every column it matches, undated ones only in none/any, sorted by due date', () => {
    const month = column({ kind: 'rel', unit: 'month', from: 0, to: 0 });
    const week = column({ kind: 'rel', unit: 'week', from: 0, to: 0 });
    const later = wo({ id: 2, planned_end_date: at(2026, 3, 13) });
    const sooner = wo({ id: 3, planned_end_date: at(2026, 3, 10) });
    const undated = wo({ id: 4 });
    const none = column({ kind: 'none' });
    const { cards, unplaced } = place([month, week], [later, undated, sooner], MONDAY);
    expect(cards.map((c) => c.map((w) => w.id))).toEqual([
      [3, 2],
      [3, 2],
    ]);
    expect(unplaced).toBe(1);
    expect(place([none], [later, undated], MONDAY).cards[0]!.map((w) => w.id)).toEqual([4]);
  });

  it('matches nothing with from after to', () => {
    const c = column({ kind: 'rel', unit: 'week', from: 3, to: 1 });
    expect(matches(c, wo({ planned_end_date: at(2026, 3, 23) }), MONDAY)).toBe(false);
  });
});

describe('column titles', () => {
  it.each<[Period, string]>([
    [{ kind: 'none' }, 'Senza data'],
    [{ kind: 'any' }, 'Tutti'],
    [{ kind: 'rel', unit: 'week', from: null, to: -1 }, 'Settimane precedenti'],
    [{ kind: 'rel', unit: 'month', from: null, to: -1 }, 'Mesi precedenti'],
    [{ kind: 'rel', unit: 'day', from: 0, to: 0 }, 'Oggi'],
    [{ kind: 'rel', unit: 'day', from: 1, to: 1 }, 'Domani'],
    [{ kind: 'rel', unit: 'week', from: 1, to: null }, 'Settimane successive'],
    [{ kind: 'rel', unit: 'week', from: null, to: null }, 'Tutti'],
    [{ kind: 'rel', unit: 'quarter', from: 2, to: 2 }, 'Trimestre +2'],
    [{ kind: 'rel', unit: 'month', from: -2, to: -2 }, 'Mese -2'],
    [{ kind: 'rel', unit: 'week', from: 3, to: 1 }, 'Settimane da 3 a 1'],
    [{ kind: 'rel', unit: 'day', from: null, to: 5 }, 'Giorni da … a 5'],
  ])('%j reads %s', (period, title) => {
    expect(columnTitle(column(period))).toBe(title);
  });

  it('prefers a custom title, trimmed', () => {
    expect(columnTitle({ ...column({ kind: 'any' }), title: '  Urgenti ' })).toBe('Urgenti');
  });
});

describe('moving a card', () => {
  const nextWeek = column({ kind: 'rel', unit: 'week', from: 1, to: 1 });

  it('shifts end and start together, keeping the weekday and the duration', () => {
    const row = wo({
      planned_start_date: at(2026, 3, 10, 8),
      planned_end_date: at(2026, 3, 11, 17),
    });
    expect(moveDates(row, nextWeek, MONDAY)).toEqual({
      planned_start_date: at(2026, 3, 17, 8),
      planned_end_date: at(2026, 3, 18, 17),
    });
  });

  it('moves a start-only work order by its start and dates an undated one', () => {
    expect(moveDates(wo({ planned_start_date: at(2026, 3, 10, 8) }), nextWeek, MONDAY)).toEqual({
      planned_start_date: at(2026, 3, 17, 8),
      planned_end_date: null,
    });
    expect(moveDates(wo(), nextWeek, MONDAY)).toEqual({
      planned_start_date: null,
      planned_end_date: new Date(2026, 2, 16, 9).toISOString(),
    });
  });

  it('keeps a month-end date inside the target month', () => {
    const nextMonth = column({ kind: 'rel', unit: 'month', from: 1, to: 1 });
    const row = wo({ planned_end_date: at(2026, 1, 31) });
    expect(moveDates(row, nextMonth, new Date(2026, 0, 20))).toEqual({
      planned_start_date: null,
      planned_end_date: at(2026, 2, 28),
    });
  });

  it('changes nothing inside the same column or towards "any"; "none" clears the dates', () => {
    const row = wo({ planned_end_date: at(2026, 3, 18) });
    expect(moveDates(row, nextWeek, MONDAY)).toBeNull();
    expect(moveDates(row, column({ kind: 'any' }), MONDAY)).toBeNull();
    expect(moveDates(row, column({ kind: 'none' }), MONDAY)).toEqual({
      planned_start_date: null,
      planned_end_date: null,
    });
  });
});
