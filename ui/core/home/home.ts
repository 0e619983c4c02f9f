// The dashboard's rules: greeting, relative times, which appointments stay, where an entry leads.
import { codeLabel, translate, uiLocale } from '../lang';
import { toDate } from '../format';
import type { ModuleDescriptor } from '../module';
import type { DocRequest } from '../ui';
import type { ActivityEntry, Appointment } from './api';

export function greeting(hour: number): string {
  if (hour < 5) return 'Buonasera';
  if (hour < 13) return 'Buongiorno';
  if (hour < 18) return 'Buon pomeriggio';
  return 'Buonasera';
}

export function relativeTime(value: string, now: Date): string {
  const date = toDate(value);
  const seconds = Math.max(0, (now.getTime() - date.getTime()) / 1000);
  if (seconds < 60) return translate('adesso');
  if (seconds < 3600) return translate('{n} min fa', { n: Math.floor(seconds / 60) });
  if (seconds < 86400) return translate('{n} h fa', { n: Math.floor(seconds / 3600) });
  return new Intl.DateTimeFormat(uiLocale(), { day: 'numeric', month: 'short' }).format(date);
}

const pad = (n: number) => String(n).padStart(2, '0');

/** Local calendar date as year-month-day. */
export function dateKey(value: string | Date): string {
  const d = typeof value === 'string' ? toDate(value) : value;
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/**
 * The day an appointment starts on. All-day events carry their dates as midnight UTC, so their
 * day is read in UTC: a time zone west of Greenwich would otherwise show them a day early.
 */
export function startKey(a: Pick<Appointment, 'start_at' | 'all_day'>): string {
  return a.all_day ? a.start_at.slice(0, 10) : dateKey(a.start_at);
}

/** A day key as a local date at midnight. */
export function keyDate(key: string): Date {
  const [y, m, d] = key.split('-').map(Number);
  return new Date(y!, m! - 1, d!);
}

export function clockTime(value: string): string {
  const d = toDate(value);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

const APPOINTMENTS_SHOWN = 12;

/** Those not over yet, in start order, at most 12. */
export function keptAppointments(events: readonly Appointment[], now: Date): Appointment[] {
  return events
    .filter((e) => toDate(e.end_at).getTime() > now.getTime())
    .sort((a, b) => (a.start_at < b.start_at ? -1 : a.start_at > b.start_at ? 1 : 0))
    .slice(0, APPOINTMENTS_SHOWN);
}

/** The modules the dashboard links to that the user may open, in the order of their ranks. */
export function quickAccess(
  modules: readonly ModuleDescriptor[],
  can: (code: string) => boolean,
): ModuleDescriptor[] {
  return modules
    .filter((m) => m.home && (m.home.permission ?? m.permission).some(can))
    .sort((a, b) => a.home!.rank - b.home!.rank);
}

export type Tone = 'teal' | 'blue' | 'red' | 'amber' | 'grey';

const OPERATIONS: Readonly<Record<string, { verb: string; tone: Tone }>> = {
  CREATE: { verb: 'ha creato', tone: 'teal' },
  UPDATE: { verb: 'ha modificato', tone: 'blue' },
  DELETE: { verb: 'ha eliminato', tone: 'red' },
  TRANSITION: { verb: 'ha cambiato stato a', tone: 'amber' },
  EXPORT: { verb: 'ha esportato', tone: 'grey' },
  IMPORT: { verb: 'ha importato', tone: 'grey' },
  PRINT: { verb: 'ha stampato', tone: 'grey' },
  PERMISSION_CHANGE: { verb: 'ha cambiato i permessi di', tone: 'amber' },
};

/** Verb and colour of an operation; an unknown one reads like an update. */
export function operationStyle(operation: string): { verb: string; tone: Tone } {
  return Object.hasOwn(OPERATIONS, operation) ? OPERATIONS[operation]! : OPERATIONS.UPDATE!;
}

/**
 * A reached state in words, with its added statuses ("Confermato + In spedizione"): a work order's
 * own labels first, then those every other module's records share; a code without one stays as is.
 */
export function stateText(state: string): string {
  return state
    .split('+')
    .map((part) => codeLabel('status', part, codeLabel('extra', part, codeLabel('state', part))))
    .join(' + ');
}

export type ActivityTarget = { doc: DocRequest } | { screen: string } | null;

/** The document of an entry when it still exists, else its module's screen, else nowhere. */
export function activityTarget(
  entry: ActivityEntry,
  modules: readonly ModuleDescriptor[],
): ActivityTarget {
  const owner = modules.find((m) => m.documents && Object.hasOwn(m.documents, entry.model_name));
  if (owner && entry.operation !== 'DELETE' && typeof entry.object_id === 'number') {
    const kind = owner.documents![entry.model_name]!;
    return { doc: { screen: owner.id, kind, id: entry.object_id } };
  }
  const screen = modules.find((m) => m.apps?.includes(entry.app));
  return screen ? { screen: screen.id } : null;
}
