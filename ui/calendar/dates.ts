// Days, ranges and layouts of the calendar views. Days are local dates at midnight; the week
// starts on Monday; all-day occurrences are dates in UTC and are never shifted by the time zone.
import { uiLocale } from '../core/lang';

export type View = 'month' | 'week' | 'day' | 'agenda';

export const VIEWS: ReadonlyArray<{ id: View; label: string }> = [
  { id: 'month', label: 'Mese' },
  { id: 'week', label: 'Settimana' },
  { id: 'day', label: 'Giorno' },
  { id: 'agenda', label: 'Agenda' },
];

/** What the views draw: one occurrence of an event as the server expands it. */
export interface Occurrence {
  event_id: number;
  calendar_id?: number;
  start_at: string;
  end_at: string;
  all_day: boolean;
  title: string;
  location: string | null;
  color: string | null;
  status: string;
  recurring: boolean;
  attendees_count: number;
  attachments_count: number;
  calendar_name: string | null;
}

/** Days one occurrence may cover in the views: a year's range and a little more. */
const MAX_DAYS = 400;

export function startOfDay(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

/** The same time of day, some days later (or earlier): summer time changes keep the clock. */
export function addDays(d: Date, days: number): Date {
  const out = new Date(d);
  out.setDate(out.getDate() + days);
  return out;
}

/** A time of that day, from its midnight. */
export function addHours(day: Date, hours: number): Date {
  const d = startOfDay(day);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), hours);
}

export function sameDay(a: Date, b: Date): boolean {
  return (
    a.getFullYear() === b.getFullYear() &&
    a.getMonth() === b.getMonth() &&
    a.getDate() === b.getDate()
  );
}

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

/** The local date as YYYY-MM-DD. */
export function dayKey(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** A YYYY-MM-DD text as a local day; null when it is not a real date. */
export function parseDay(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return dayKey(d) === text ? d : null;
}

/** Local hours and minutes as HH:MM. */
export function clock(d: Date): string {
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function mondayOnOrBefore(d: Date): Date {
  const day = startOfDay(d);
  return addDays(day, -((day.getDay() + 6) % 7));
}

export interface Range {
  from: Date;
  to: Date;
}

export function viewRange(view: View, cursor: Date): Range {
  const day = startOfDay(cursor);
  switch (view) {
    case 'month': {
      const from = mondayOnOrBefore(new Date(day.getFullYear(), day.getMonth(), 1));
      return { from, to: addDays(from, 42) };
    }
    case 'week': {
      const from = mondayOnOrBefore(day);
      return { from, to: addDays(from, 7) };
    }
    case 'day':
      return { from: day, to: addDays(day, 1) };
    case 'agenda':
      return { from: day, to: addDays(day, 30) };
  }
}

/** Where the arrows move the cursor: a month (to its 1st), 7 days, a day or 30 days. */
export function stepCursor(view: View, cursor: Date, direction: 1 | -1): Date {
  if (view === 'month') return new Date(cursor.getFullYear(), cursor.getMonth() + direction, 1);
  const days = view === 'week' ? 7 : view === 'day' ? 1 : 30;
  return addDays(startOfDay(cursor), days * direction);
}

function capitalised(text: string): string {
  return text.replace(
    /(^|\s)(\p{L})/gu,
    (_, space: string, letter: string) => space + letter.toUpperCase(),
  );
}

function format(d: Date, options: Intl.DateTimeFormatOptions): string {
  return new Intl.DateTimeFormat(uiLocale(), options).format(d);
}

export function heading(view: View, cursor: Date): string {
  if (view === 'month') return capitalised(format(cursor, { month: 'long', year: 'numeric' }));
  if (view === 'day') {
    return capitalised(
      format(cursor, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }),
    );
  }
  const { from, to } = viewRange(view, cursor);
  const first = format(from, { day: 'numeric', month: 'short' });
  const last = format(addDays(to, -1), { day: 'numeric', month: 'short', year: 'numeric' });
  return capitalised(`${first} – ${last}`);
}

/** "domenica 13 dicembre": the day an occurrence falls on, in notes and messages. */
export function weekdayDayMonth(d: Date): string {
  return format(d, { weekday: 'long', day: 'numeric', month: 'long' });
}

/** "13 dicembre 2026": a day as the month grids name it for screen readers. */
export function longDay(d: Date): string {
  return format(d, { day: 'numeric', month: 'long', year: 'numeric' });
}

/** The UTC calendar date of an instant, as a local day. */
function utcDay(ms: number): Date {
  const d = new Date(ms);
  return new Date(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate());
}

/** The days an occurrence covers: from its start's date to that of its last moment. */
export function occurrenceDays(o: Pick<Occurrence, 'start_at' | 'end_at' | 'all_day'>): Date[] {
  const start = Date.parse(o.start_at);
  const end = Date.parse(o.end_at);
  if (Number.isNaN(start)) return [];
  const dayOf = (ms: number) => (o.all_day ? utcDay(ms) : startOfDay(new Date(ms)));
  const first = dayOf(start);
  if (Number.isNaN(end) || end <= start) return [first];
  const last = dayOf(end - 1);
  const days: Date[] = [];
  for (let d = first; d <= last && days.length < MAX_DAYS; d = addDays(d, 1)) days.push(d);
  return days;
}

function byDayOrder(a: Occurrence, b: Occurrence): number {
  if (a.all_day !== b.all_day) return a.all_day ? -1 : 1;
  if (a.start_at !== b.start_at) return a.start_at < b.start_at ? -1 : 1;
  if (a.end_at !== b.end_at) return a.end_at > b.end_at ? -1 : 1;
  return 0;
}

/** For every day of the range (by `dayKey`), the occurrences covering it in drawing order. */
export function dayIndex(
  occurrences: readonly Occurrence[],
  range: Range,
): Map<string, Occurrence[]> {
  const index = new Map<string, Occurrence[]>();
  for (const o of occurrences) {
    for (const d of occurrenceDays(o)) {
      if (d < range.from || d >= range.to) continue;
      const key = dayKey(d);
      const list = index.get(key);
      if (list) list.push(o);
      else index.set(key, [o]);
    }
  }
  for (const list of index.values()) list.sort(byDayOrder);
  return index;
}

export interface MonthCell {
  day: Date;
  key: string;
  inMonth: boolean;
  today: boolean;
}

/** Six weeks from the Monday on or before the 1st of the cursor's month. */
export function monthGrid(cursor: Date, now: Date): MonthCell[] {
  const { from } = viewRange('month', cursor);
  const cells: MonthCell[] = [];
  for (let i = 0; i < 42; i++) {
    const day = addDays(from, i);
    cells.push({
      day,
      key: dayKey(day),
      inMonth: day.getMonth() === cursor.getMonth(),
      today: sameDay(day, now),
    });
  }
  return cells;
}

/** Short weekday names from Monday, in the user's locale. */
export function weekdayNames(style: 'short' | 'narrow' = 'short'): string[] {
  const monday = new Date(2024, 0, 1);
  return Array.from({ length: 7 }, (_, i) => format(addDays(monday, i), { weekday: style }));
}

export const HOUR_PX = 44;
const MIN_MINUTES = 20;

export interface Block {
  occurrence: Occurrence;
  /** Minutes from the day's midnight. */
  top: number;
  /** Minutes drawn, at least 20. */
  height: number;
  col: number;
  cols: number;
}

/**
 * The timed occurrences of one day column, placed side by side where they overlap: each group of
 * overlapping meetings shares the width in as many columns as it needs at most.
 */
export function layoutDay(day: Date, occurrences: readonly Occurrence[]): Block[] {
  const midnight = startOfDay(day).getTime();
  const next = addDays(startOfDay(day), 1).getTime();
  const blocks: Block[] = [];
  for (const o of occurrences) {
    if (o.all_day) continue;
    const start = Date.parse(o.start_at);
    const end = Date.parse(o.end_at);
    if (start >= next || (start < midnight && end <= midnight)) continue;
    const top = (Math.max(start, midnight) - midnight) / 60_000;
    const height = Math.max(
      (Math.min(end, next) - Math.max(start, midnight)) / 60_000,
      MIN_MINUTES,
    );
    if (top >= 1440) continue;
    blocks.push({ occurrence: o, top, height, col: 0, cols: 1 });
  }
  blocks.sort((a, b) => a.top - b.top || b.height - a.height);

  let cluster: Block[] = [];
  let bottom = -Infinity;
  const close = () => {
    const cols = Math.max(0, ...cluster.map((b) => b.col)) + 1;
    for (const b of cluster) b.cols = cols;
    cluster = [];
    bottom = -Infinity;
  };
  for (const block of blocks) {
    if (cluster.length > 0 && block.top >= bottom) close();
    const used = new Set(cluster.filter((b) => b.top + b.height > block.top).map((b) => b.col));
    let col = 0;
    while (used.has(col)) col++;
    block.col = col;
    cluster.push(block);
    bottom = Math.max(bottom, block.top + block.height);
  }
  if (cluster.length > 0) close();
  return blocks;
}

/** Where a block is drawn in a day column, in pixels and fractions of its width. */
export function blockBox(b: Block): { top: number; height: number; left: string; width: string } {
  return {
    top: (b.top * HOUR_PX) / 60,
    height: Math.max((b.height * HOUR_PX) / 60 - 1, 16),
    left: `calc(${(b.col / b.cols) * 100}% + 1px)`,
    width: `calc(${100 / b.cols}% - 3px)`,
  };
}

/** The half hour under a point of the grid, in minutes from midnight. */
export function halfHourAt(y: number): number {
  return Math.floor((y / HOUR_PX) * 2) * 30;
}

/** Where a new event starts: 09:00, or today the next half hour strictly after now. */
export function defaultStart(day: Date, now: Date): Date {
  const d = startOfDay(day);
  if (!sameDay(d, now)) return new Date(d.getFullYear(), d.getMonth(), d.getDate(), 9, 0);
  const minutes = Math.ceil((now.getHours() * 60 + now.getMinutes() + 1) / 30) * 30;
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), 0, minutes);
}
