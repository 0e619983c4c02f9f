// Shared formatters; each reads the interface locale at the moment of the call.
import { translate, uiLocale } from './lang';

type NumericValue = number | string | null | undefined;
type DateValue = string | number | Date | null | undefined;

const EMPTY = '—';

function toNumber(value: NumericValue): number | null {
  if (value === null || value === undefined || value === '') return null;
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : null;
}

// Italian rules leave four-digit numbers ungrouped ("2716,03 €" beside "15.061,63 €"); amounts in
// a column must read alike, so thousands are grouped here, by hand: not every engine the interface
// runs in knows `useGrouping: 'always'`.
function grouped(format: Intl.NumberFormat, n: number): string {
  const separator = format.formatToParts(1000000).find((p) => p.type === 'group')?.value ?? '';
  let out = '';
  let digits = '';
  const flush = () => {
    out += digits.replace(/\B(?=(\d{3})+$)/g, separator);
    digits = '';
  };
  for (const part of format.formatToParts(n)) {
    if (part.type === 'integer') digits += part.value;
    else if (part.type !== 'group') {
      flush();
      out += part.value;
    }
  }
  flush();
  return out;
}

export function formatNumber(value: NumericValue): string {
  const n = toNumber(value);
  if (n === null)
    return value === null || value === undefined || value === '' ? EMPTY : String(value);
  return grouped(new Intl.NumberFormat(uiLocale(), { maximumFractionDigits: 2 }), n);
}

export function formatMoney(value: NumericValue): string {
  const n = toNumber(value);
  if (n === null)
    return value === null || value === undefined || value === '' ? EMPTY : String(value);
  return grouped(new Intl.NumberFormat(uiLocale(), { style: 'currency', currency: 'EUR' }), n);
}

// A bare calendar date ("2024-03-05") is a day, not an instant: read as UTC midnight it would show
// the previous day west of Greenwich.
export function toDate(value: string | number | Date): Date {
  if (typeof value === 'string') {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
    if (m) return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  }
  return value instanceof Date ? value : new Date(value);
}

function formatWith(value: DateValue, options: Intl.DateTimeFormatOptions): string {
  if (value === null || value === undefined || value === '') return EMPTY;
  const date = toDate(value);
  if (Number.isNaN(date.getTime())) return String(value);
  return new Intl.DateTimeFormat(uiLocale(), options).format(date);
}

const DATE: Intl.DateTimeFormatOptions = { day: '2-digit', month: '2-digit', year: 'numeric' };

export function formatDate(value: DateValue): string {
  return formatWith(value, DATE);
}

export function formatDateTime(value: DateValue): string {
  return formatWith(value, { ...DATE, hour: '2-digit', minute: '2-digit' });
}

/** Hours and minutes of an instant, e.g. "08:05". */
export function formatTime(value: DateValue): string {
  return formatWith(value, { hour: '2-digit', minute: '2-digit' });
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

/** A list's total: "1.000", or "oltre 1.000" when the server counted no further than that. */
export function formatTotal(total: number, exact = true): string {
  return exact ? formatNumber(total) : `${translate('oltre')} ${formatNumber(total)}`;
}
