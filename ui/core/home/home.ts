// The dashboard's rules: greeting, relative times, which appointments stay, where an entry leads.
import { translate, uiLocale } from '../lang';
import { toDate } from '../format';
import type { DocRequest, DocScreen, ScreenId } from '../ui';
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

/** Modules the dashboard links to, with the codes that open each (any one of them). */
export const QUICK_ACCESS: ReadonlyArray<{ screen: ScreenId; permission: readonly string[] }> = [
  { screen: 'workorder', permission: ['workorder.workorder.read', 'workorder.request.read'] },
  { screen: 'timesheet', permission: ['timesheet.punch.create', 'timesheet.entry.read'] },
  { screen: 'asset', permission: ['asset.asset.read'] },
  { screen: 'warehouse', permission: ['warehouse.stock.read'] },
  { screen: 'purchasing', permission: ['purchasing.request.read'] },
  { screen: 'sales', permission: ['sales.quote.read'] },
  { screen: 'calendar', permission: ['calendar.event.read'] },
  { screen: 'documenti', permission: ['documenti.documento.read'] },
  { screen: 'reporting', permission: ['reporting.statistics.read'] },
  { screen: 'pdf', permission: ['pdf.document.create'] },
];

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

const DOCUMENTS: Readonly<Record<string, readonly [DocScreen, string]>> = {
  Quote: ['sales', 'quote'],
  SalesOrder: ['sales', 'order'],
  Invoice: ['sales', 'invoice'],
  Ddt: ['sales', 'ddt'],
  Sal: ['sales', 'sal'],
  PurchaseRequest: ['purchasing', 'request'],
  PurchaseQuote: ['purchasing', 'quote'],
  PurchaseOrder: ['purchasing', 'order'],
  SupplierInvoice: ['purchasing', 'invoice'],
  GoodsReceipt: ['purchasing', 'receipt'],
};

const MODULES: Readonly<Record<string, ScreenId>> = {
  asset: 'asset',
  warehouse: 'warehouse',
  workorder: 'workorder',
  purchasing: 'purchasing',
  sales: 'sales',
  calendar: 'calendar',
  documenti: 'documenti',
  pdf: 'pdf',
  printing: 'printing',
  timesheet: 'timesheet',
  users: 'users',
  contracts: 'sales',
  kuvo: 'backup',
};

export type ActivityTarget = { doc: DocRequest } | { screen: ScreenId } | null;

/** The document of an entry when it still exists, else its module's screen, else nowhere. */
export function activityTarget(entry: ActivityEntry): ActivityTarget {
  const doc = Object.hasOwn(DOCUMENTS, entry.model_name) ? DOCUMENTS[entry.model_name] : undefined;
  if (doc && entry.operation !== 'DELETE' && typeof entry.object_id === 'number') {
    return { doc: { screen: doc[0], kind: doc[1], id: entry.object_id } };
  }
  return Object.hasOwn(MODULES, entry.app) ? { screen: MODULES[entry.app]! } : null;
}
