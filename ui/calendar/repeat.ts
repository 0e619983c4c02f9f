// The repeat form of the event dialog and the iCalendar rule text it stands for. Rules the form
// cannot show (BYDAY=1MO, BYMONTHDAY…) stay as typed, under "Personalizzata".
import { formatDate } from '../core/format';
import { translate } from '../core/lang';

export type Freq = 'NONE' | 'DAILY' | 'WEEKLY' | 'MONTHLY' | 'YEARLY' | 'CUSTOM';
export type RepeatEnd = 'never' | 'until' | 'count';

export interface Repeat {
  freq: Freq;
  interval: number;
  byday: string[];
  end: RepeatEnd;
  /** YYYY-MM-DD */
  until: string;
  count: number;
  raw: string;
}

export const NO_REPEAT: Repeat = {
  freq: 'NONE',
  interval: 1,
  byday: [],
  end: 'never',
  until: '',
  count: 10,
  raw: '',
};

export const WEEKDAYS: ReadonlyArray<{ code: string; label: string }> = [
  { code: 'MO', label: 'Lun' },
  { code: 'TU', label: 'Mar' },
  { code: 'WE', label: 'Mer' },
  { code: 'TH', label: 'Gio' },
  { code: 'FR', label: 'Ven' },
  { code: 'SA', label: 'Sab' },
  { code: 'SU', label: 'Dom' },
];

const SIMPLE_FREQS = ['DAILY', 'WEEKLY', 'MONTHLY', 'YEARLY'];
const SIMPLE_NAMES = ['FREQ', 'INTERVAL', 'COUNT', 'UNTIL', 'BYDAY', 'WKST'];
const DAY_CODES = WEEKDAYS.map((d) => d.code);

function wholeAtLeastOne(text: string | undefined, fallback: number): number {
  const n = text === undefined ? NaN : Number.parseInt(text, 10);
  return Number.isFinite(n) && n >= 1 ? n : fallback;
}

/**
 * The day a rule's UNTIL stands for, YYYY-MM-DD. A timed series ends at an instant ("…T225959Z":
 * the end of the chosen day where the series lives, or a second before the occurrence a split
 * kept out): the day shown is that of the last start it lets in, on this screen's clock, so that
 * saving the day again keeps the same occurrences. Without the start, or for a date, its digits.
 */
function untilDay(until: string, start: Date | undefined): string {
  const stamp = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(until);
  if (stamp && start && !Number.isNaN(start.getTime())) {
    const [y, mo, d, h, mi, s] = stamp.slice(1).map(Number) as [
      number,
      number,
      number,
      number,
      number,
      number,
    ];
    const end = new Date(Date.UTC(y, mo - 1, d, h, mi, s));
    const lastStart = new Date(
      end.getFullYear(),
      end.getMonth(),
      end.getDate(),
      start.getHours(),
      start.getMinutes(),
      start.getSeconds(),
    );
    if (lastStart > end) lastStart.setDate(lastStart.getDate() - 1);
    const pad = (n: number) => String(n).padStart(2, '0');
    return `${lastStart.getFullYear()}-${pad(lastStart.getMonth() + 1)}-${pad(lastStart.getDate())}`;
  }
  const digits = until.replace(/\D/g, '').slice(0, 8);
  return digits.length === 8
    ? `${digits.slice(0, 4)}-${digits.slice(4, 6)}-${digits.slice(6)}`
    : '';
}

/** The form of a rule; `start` is the series' first start, for a timed series. */
export function parseRule(text: string, start?: Date): Repeat {
  const rule = text.replace(/\s+/g, '').replace(/^RRULE:/i, '');
  if (rule === '') return NO_REPEAT;
  const parts = new Map<string, string>();
  for (const pair of rule.split(';')) {
    if (pair === '') continue;
    const at = pair.indexOf('=');
    const name = (at < 0 ? pair : pair.slice(0, at)).toUpperCase();
    parts.set(name, at < 0 ? '' : pair.slice(at + 1).toUpperCase());
  }
  const freq = parts.get('FREQ') ?? '';
  const byday = parts.has('BYDAY') ? (parts.get('BYDAY') ?? '').split(',') : [];
  const simple =
    SIMPLE_FREQS.includes(freq) &&
    [...parts.keys()].every((n) => SIMPLE_NAMES.includes(n)) &&
    (!parts.has('BYDAY') || (freq === 'WEEKLY' && byday.every((d) => DAY_CODES.includes(d))));
  if (!simple) return { ...NO_REPEAT, freq: 'CUSTOM', raw: rule };
  return {
    freq: freq as Freq,
    interval: wholeAtLeastOne(parts.get('INTERVAL'), 1),
    byday,
    end: parts.has('COUNT') ? 'count' : parts.has('UNTIL') ? 'until' : 'never',
    until: untilDay(parts.get('UNTIL') ?? '', start),
    count: wholeAtLeastOne(parts.get('COUNT'), 10),
    raw: rule,
  };
}

export function ruleText(r: Repeat): string {
  if (r.freq === 'NONE') return '';
  if (r.freq === 'CUSTOM') return r.raw.trim();
  const parts = [`FREQ=${r.freq}`];
  const interval = Math.floor(r.interval);
  if (interval > 1) parts.push(`INTERVAL=${interval}`);
  if (r.end === 'count') parts.push(`COUNT=${Math.max(1, Math.floor(r.count) || 1)}`);
  if (r.end === 'until' && r.until !== '') parts.push(`UNTIL=${r.until.replace(/-/g, '')}`);
  if (r.freq === 'WEEKLY' && r.byday.length > 0) {
    parts.push(`BYDAY=${DAY_CODES.filter((d) => r.byday.includes(d)).join(',')}`);
  }
  return parts.join(';');
}

const EVERY: Record<string, [string, string]> = {
  DAILY: ['Ogni giorno', 'giorni'],
  WEEKLY: ['Ogni settimana', 'settimane'],
  MONTHLY: ['Ogni mese', 'mesi'],
  YEARLY: ['Ogni anno', 'anni'],
};

/** The unit the interval counts in the form ("giorni", "settimane", …). */
export function intervalUnit(freq: Freq): string {
  return EVERY[freq]?.[1] ?? '';
}

export function describeRule(r: Repeat): string {
  if (r.freq === 'NONE') return '';
  if (r.freq === 'CUSTOM') return translate('Ripetizione personalizzata ({rule})', { rule: r.raw });
  const [every, unit] = EVERY[r.freq]!;
  let text =
    r.interval > 1
      ? translate('Ogni {n} {unit}', { n: r.interval, unit: translate(unit) })
      : translate(every);
  const days = WEEKDAYS.filter((d) => r.byday.includes(d.code)).map((d) => translate(d.label));
  if (days.length > 0) text += ` (${days.join(', ')})`;
  if (r.end === 'count') text += translate(', {n} volte', { n: r.count });
  else if (r.end === 'until' && r.until !== '')
    text += translate(', fino al {date}', { date: formatDate(r.until) });
  return text;
}

/** Reminder choices, minutes before the start ("" for none). */
export const REMINDERS: ReadonlyArray<[string, string]> = [
  ['', 'Nessuno'],
  ['0', "All'inizio"],
  ['5', '5 minuti prima'],
  ['10', '10 minuti prima'],
  ['15', '15 minuti prima'],
  ['30', '30 minuti prima'],
  ['60', '1 ora prima'],
  ['120', '2 ore prima'],
  ['1440', '1 giorno prima'],
  ['2880', '2 giorni prima'],
  ['10080', '1 settimana prima'],
];

/** The reminder choices, with a value the list does not hold shown as "{n} minuti prima". */
export function reminderChoices(current: string): ReadonlyArray<[string, string]> {
  if (REMINDERS.some(([v]) => v === current)) return REMINDERS;
  return [...REMINDERS, [current, translate('{n} minuti prima', { n: current })]];
}
