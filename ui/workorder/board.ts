// The planning board's rules: columns by due date relative to today, reading stored layouts,
// placing work orders and naming columns. All of it runs in the client, in local time.
import { translate, uiLocale } from '../core/lang';
import type { WorkOrderRow } from './api';

export type Unit = 'day' | 'week' | 'month' | 'quarter';
export const UNITS: readonly Unit[] = ['day', 'week', 'month', 'quarter'];

export type Period =
  | { kind: 'none' }
  | { kind: 'any' }
  | { kind: 'rel'; unit: Unit; from: number | null; to: number | null };

export interface BoardColumn {
  id: string;
  title: string;
  period: Period;
  statuses: string[];
  extra_statuses: string[];
  types: string[];
  priorities: string[];
}

/** Six random base-36 characters and the last three of the clock: unique enough within a layout. */
export function newColumnId(): string {
  let random = '';
  while (random.length < 6) random += Math.floor(Math.random() * 36).toString(36);
  return random + Date.now().toString(36).slice(-3);
}

export function column(period: Period, id = newColumnId()): BoardColumn {
  return { id, title: '', period, statuses: [], extra_statuses: [], types: [], priorities: [] };
}

export function initialColumns(): BoardColumn[] {
  return [
    column({ kind: 'rel', unit: 'week', from: null, to: -1 }, 'init-overdue'),
    column({ kind: 'rel', unit: 'week', from: 0, to: 0 }, 'init-week'),
    column({ kind: 'rel', unit: 'month', from: 0, to: 0 }, 'init-month'),
    column({ kind: 'rel', unit: 'month', from: 1, to: 1 }, 'init-next-month'),
  ];
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function bound(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : null;
}

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

function readPeriod(value: unknown): Period | null {
  if (!isRecord(value)) return null;
  if (value.kind === 'none' || value.kind === 'any') return { kind: value.kind };
  if (value.kind !== 'rel' || !UNITS.includes(value.unit as Unit)) return null;
  return { kind: 'rel', unit: value.unit as Unit, from: bound(value.from), to: bound(value.to) };
}

/**
 * The columns of a stored layout, or null when it is unreadable. A layout is stored as sent, by
 * any client version: elements that make no sense are skipped rather than breaking the board.
 */
export function readColumns(stored: unknown): BoardColumn[] | null {
  if (!Array.isArray(stored)) return null;
  const columns: BoardColumn[] = [];
  for (const element of stored) {
    if (!isRecord(element)) continue;
    const period = readPeriod(element.period);
    if (!period) continue;
    columns.push({
      id: typeof element.id === 'string' && element.id !== '' ? element.id : newColumnId(),
      title: typeof element.title === 'string' ? element.title : '',
      period,
      statuses: texts(element.statuses),
      extra_statuses: texts(element.extra_statuses),
      types: texts(element.types),
      priorities: texts(element.priorities),
    });
  }
  return columns.length > 0 ? columns : null;
}

// Calendar arithmetic, in local time.

export function unitStart(date: Date, unit: Unit): Date {
  const d = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  if (unit === 'week') d.setDate(d.getDate() - ((d.getDay() + 6) % 7));
  if (unit === 'month') d.setDate(1);
  if (unit === 'quarter') d.setMonth(Math.floor(d.getMonth() / 3) * 3, 1);
  return d;
}

/** Calendar months keep the day where the month has it, else take the month's last day. */
export function addUnits(date: Date, unit: Unit, n: number): Date {
  const d = new Date(date);
  if (unit === 'day') d.setDate(d.getDate() + n);
  if (unit === 'week') d.setDate(d.getDate() + 7 * n);
  if (unit === 'month' || unit === 'quarter') {
    const day = d.getDate();
    d.setDate(1);
    d.setMonth(d.getMonth() + (unit === 'month' ? n : 3 * n));
    const last = new Date(d.getFullYear(), d.getMonth() + 1, 0).getDate();
    d.setDate(Math.min(day, last));
  }
  return d;
}

const DAY_MS = 86_400_000;

/** How many units `date` lies after today's unit (negative before it). */
export function unitOffset(date: Date, today: Date, unit: Unit): number {
  if (unit === 'month') {
    return (date.getFullYear() - today.getFullYear()) * 12 + date.getMonth() - today.getMonth();
  }
  if (unit === 'quarter') {
    const index = (d: Date) => d.getFullYear() * 4 + Math.floor(d.getMonth() / 3);
    return index(date) - index(today);
  }
  // Rounding absorbs the hour that summer time adds or takes.
  const days = Math.round(
    (unitStart(date, unit).getTime() - unitStart(today, unit).getTime()) / DAY_MS,
  );
  return unit === 'week' ? Math.round(days / 7) : days;
}

export function isoWeek(date: Date): number {
  const d = new Date(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()));
  const weekday = (d.getUTCDay() + 6) % 7;
  d.setUTCDate(d.getUTCDate() - weekday + 3); // the Thursday of its week decides the year
  const firstThursday = new Date(Date.UTC(d.getUTCFullYear(), 0, 4));
  const firstWeekday = (firstThursday.getUTCDay() + 6) % 7;
  firstThursday.setUTCDate(firstThursday.getUTCDate() - firstWeekday + 3);
  return 1 + Math.round((d.getTime() - firstThursday.getTime()) / (7 * DAY_MS));
}

/** The due date: the planned end, else the planned start; and whether it came from the start. */
export function dueOf(w: WorkOrderRow): { date: Date; fromStart: boolean } | null {
  if (w.planned_end_date) return { date: new Date(w.planned_end_date), fromStart: false };
  if (w.planned_start_date) return { date: new Date(w.planned_start_date), fromStart: true };
  return null;
}

export function matches(col: BoardColumn, w: WorkOrderRow, today: Date): boolean {
  const extras = w.extra_statuses ?? [];
  if (col.statuses.length > 0 ? !col.statuses.includes(w.status) : w.status === 'COMPLETED') {
    return false;
  }
  if (col.extra_statuses.length > 0) {
    const some = extras.some((e) => col.extra_statuses.includes(e));
    if (!some && !(extras.length === 0 && col.extra_statuses.includes('NONE'))) return false;
  } else if (extras.includes('CANCELLED') || extras.includes('DELETED')) {
    return false;
  }
  if (col.types.length > 0 && !col.types.includes(w.workorder_type)) return false;
  if (col.priorities.length > 0 && !col.priorities.includes(w.priority)) return false;
  const period = col.period;
  if (period.kind === 'any') return true;
  const due = dueOf(w);
  if (period.kind === 'none') return due === null;
  if (!due) return false;
  const k = unitOffset(due.date, today, period.unit);
  return (period.from === null || period.from <= k) && (period.to === null || k <= period.to);
}

export interface Placement {
  cards: WorkOrderRow[][];
  unplaced: number;
}

/** Every work order in every column it matches, sorted by due date (undated last, stable). */
export function place(columns: readonly BoardColumn[], rows: readonly WorkOrderRow[], today: Date) {
  const cards: WorkOrderRow[][] = columns.map(() => []);
  let unplaced = 0;
  for (const row of rows) {
    let placed = false;
    columns.forEach((col, i) => {
      if (matches(col, row, today)) {
        cards[i]!.push(row);
        placed = true;
      }
    });
    if (!placed) unplaced++;
  }
  const time = (w: WorkOrderRow) => dueOf(w)?.date.getTime() ?? Number.POSITIVE_INFINITY;
  for (const list of cards) list.sort((a, b) => time(a) - time(b) || 0);
  return { cards, unplaced } satisfies Placement;
}

export function columnTitle(col: BoardColumn): string {
  if (col.title.trim() !== '') return col.title.trim();
  const p = col.period;
  if (p.kind === 'none') return translate('Senza data');
  if (p.kind === 'any') return translate('Tutti');
  const { unit, from, to } = p;
  if (from === null && to === -1) return translate(`col.prev.${unit}`);
  if (from === 1 && to === null) return translate(`col.following.${unit}`);
  if (from === null && to === null) return translate('Tutti');
  if (from === 0 && to === 0) return translate(`col.current.${unit}`);
  if (from === 1 && to === 1) return translate(`col.next.${unit}`);
  if (from !== null && from === to) {
    return translate(`col.offset.${unit}`, { n: from > 0 ? `+${from}` : String(from) });
  }
  return translate(`col.range.${unit}`, {
    from: from === null ? '…' : String(from),
    to: to === null ? '…' : String(to),
  });
}

function short(d: Date): string {
  return d.toLocaleDateString(uiLocale(), { day: 'numeric', month: 'short' });
}

function shortDate(d: Date): string {
  return d.toLocaleDateString(uiLocale());
}

/** The dates a relative column covers, for its header. */
export function columnSubtitle(col: BoardColumn, today: Date): string {
  const p = col.period;
  if (p.kind !== 'rel') return '';
  const u = unitStart(today, p.unit);
  const locale = uiLocale();
  const en = locale === 'en-GB';
  if (p.from !== null && p.from === p.to) {
    const start = addUnits(u, p.unit, p.from);
    if (p.unit === 'day') {
      return start.toLocaleDateString(locale, { weekday: 'short', day: 'numeric', month: 'short' });
    }
    if (p.unit === 'week') {
      const sunday = addUnits(start, 'day', 6);
      return `${en ? 'Wk' : 'Sett.'} ${isoWeek(start)} · ${short(start)} – ${short(sunday)}`;
    }
    if (p.unit === 'month') {
      return start.toLocaleDateString(locale, { month: 'long', year: 'numeric' });
    }
    return `${en ? 'Q' : 'T'}${Math.floor(start.getMonth() / 3) + 1} ${start.getFullYear()}`;
  }
  const lastDay = (k: number) => addUnits(addUnits(u, p.unit, k + 1), 'day', -1);
  if (p.from !== null && p.to !== null) {
    return `${shortDate(addUnits(u, p.unit, p.from))} – ${shortDate(lastDay(p.to))}`;
  }
  if (p.from !== null) return `${shortDate(addUnits(u, p.unit, p.from))} →`;
  if (p.to !== null) return `→ ${shortDate(lastDay(p.to))}`;
  return '';
}

export function hasOwnFilters(col: BoardColumn): boolean {
  return (
    col.statuses.length + col.extra_statuses.length + col.types.length + col.priorities.length > 0
  );
}

/** Red for a column wholly in the past, amber for one holding today. */
export function columnTone(col: BoardColumn): 'past' | 'now' | null {
  const p = col.period;
  if (p.kind !== 'rel') return null;
  if (p.to !== null && p.to < 0) return 'past';
  if (p.from !== null && p.to !== null && p.from <= 0 && p.to >= 0) return 'now';
  return null;
}

/** The planned dates that bring a work order's due date into a column: null when none can. */
export function moveDates(
  w: WorkOrderRow,
  col: BoardColumn,
  today: Date,
): { planned_start_date: string | null; planned_end_date: string | null } | null {
  const p = col.period;
  const due = dueOf(w);
  if (p.kind === 'any') return null;
  if (p.kind === 'none') {
    return due ? { planned_start_date: null, planned_end_date: null } : null;
  }
  const target = p.from ?? p.to;
  if (target === null) return null;
  // The date keeps its place inside its unit (weekday, day of month, hour); an undated work order
  // lands at the start of the target unit, nine in the morning.
  let end: Date;
  let shift = 0;
  if (due) {
    const k = unitOffset(due.date, today, p.unit);
    if ((p.from === null || p.from <= k) && (p.to === null || k <= p.to)) return null;
    end = addUnits(due.date, p.unit, target - k);
    shift = end.getTime() - due.date.getTime();
  } else {
    end = addUnits(unitStart(today, p.unit), p.unit, target);
    end.setHours(9);
  }
  const start = w.planned_start_date
    ? due && !due.fromStart
      ? new Date(new Date(w.planned_start_date).getTime() + shift)
      : end
    : null;
  return {
    planned_start_date: start ? start.toISOString() : null,
    planned_end_date: w.planned_end_date || !due ? end.toISOString() : null,
  };
}
