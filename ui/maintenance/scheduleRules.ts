// What the schedule form sends, and how schedules and meters read in their lists.
import { formatNumber } from '../core/format';
import { codeLabel } from '../core/lang';
import { decimalInputText, requireDecimal } from '../core/numbers';
import type { Decimal } from '../workorder/api';
import type { Meter, Schedule } from './api';
import { idOrNull, idText } from '../workorder/rules';

export interface ScheduleDraft {
  name: string;
  description: string;
  workorder_type: string;
  maintenance_type: string;
  asset_id: string;
  title: string;
  workorder_description: string;
  frequency: string;
  start_date: string;
  priority: string;
  is_active: boolean;
  trigger_kind: string;
  meter_id: string;
  meter_interval: string;
  meter_warning: string;
}

function todayText(now = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** A stored interval of zero means "not set": the form shows it empty. */
function unitsText(value: Decimal | null | undefined): string {
  if (value === null || value === undefined || value === '') return '';
  const n = Number(value);
  return n === 0 ? '' : decimalInputText(n);
}

export function scheduleDraft(s: Schedule | null): ScheduleDraft {
  return {
    name: s?.name ?? '',
    description: s?.description ?? '',
    workorder_type: s?.workorder_type ?? 'MAINTENANCE',
    maintenance_type: s?.maintenance_type ?? 'PREVENTIVE',
    asset_id: idText(s?.asset_id),
    title: s?.title ?? '',
    workorder_description: s?.workorder_description ?? '',
    frequency: s?.frequency ?? 'MONTHLY',
    start_date: s?.start_date?.slice(0, 10) ?? todayText(),
    priority: s?.priority ?? 'MEDIUM',
    is_active: s?.is_active ?? true,
    trigger_kind: s?.trigger_kind ?? 'TIME',
    meter_id: idText(s?.meter_id),
    meter_interval: unitsText(s?.meter_interval),
    meter_warning: unitsText(s?.meter_warning),
  };
}

/** A calendar schedule drives no meter, whatever was chosen before the trigger changed. */
export function scheduleBody(d: ScheduleDraft, contractId: number | null) {
  const byMeter = d.trigger_kind !== 'TIME';
  return {
    name: d.name.trim(),
    description: d.description,
    workorder_type: d.workorder_type,
    maintenance_type: d.workorder_type === 'MAINTENANCE' ? d.maintenance_type : null,
    asset_id: idOrNull(d.asset_id),
    title: d.title.trim(),
    workorder_description: d.workorder_description,
    frequency: d.frequency,
    start_date: d.start_date,
    priority: d.priority,
    is_active: d.is_active,
    contract_id: contractId,
    trigger_kind: d.trigger_kind,
    meter_id: byMeter ? idOrNull(d.meter_id) : null,
    meter_interval: requireDecimal(d.meter_interval, 'Ogni', '0'),
    meter_warning: requireDecimal(d.meter_warning, 'Preavviso', '0'),
  };
}

/** Due by date: active and its next date is today or past (as UTC year-month-day text). */
export function isDue(s: Schedule, now = new Date()): boolean {
  // A schedule on the meter alone falls due by its readings, never by a date.
  return (
    s.is_active &&
    s.trigger_kind !== 'METER' &&
    !!s.next_execution &&
    s.next_execution.slice(0, 10) <= now.toISOString().slice(0, 10)
  );
}

export function triggerSummary(s: Schedule): string {
  const n = formatNumber(s.meter_interval);
  if (s.trigger_kind === 'METER') return `a contatore ogni ${n}`;
  const frequency = codeLabel('frequency', s.frequency);
  if (s.trigger_kind === 'BOTH') return `${frequency} o ogni ${n} del contatore`;
  return frequency;
}

export function meterDueBadge(m: Meter): { text: string; due: boolean } | null {
  if (m.next_due_in === null || m.next_due_in === undefined || m.next_due_in === '') return null;
  const left = Number(m.next_due_in);
  if (left <= 0) return { text: 'manutenzione dovuta', due: true };
  return { text: `prossima manutenzione fra ${formatNumber(left)} ${m.unit}`, due: false };
}

export const TRIGGERS: ReadonlyArray<readonly [string, string]> = [
  ['TIME', 'A calendario'],
  ['METER', 'A contatore'],
  ['BOTH', 'Calendario o contatore (il primo)'],
];
