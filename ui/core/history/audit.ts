// Entries of the audit log as the server sends them, and the rules that put them into words.
import { apiRequest } from '../api';
import { codeLabel } from '../lang';

export interface AuditEntry {
  id: number;
  timestamp: string;
  operation: string;
  app: string;
  model_name: string;
  object_id: string | number;
  object_repr: string;
  parent_model: string | null;
  parent_id: string | number | null;
  username: string | null;
  ip_address: string | null;
  terminal_id: string | null;
  request_id: string | null;
  reference: string | null;
  hash: string | null;
  from_state: string | null;
  to_state: string | null;
  before_state: Record<string, unknown> | null;
  after_state: Record<string, unknown> | null;
  changed_fields: string[] | null;
}

export function recordHistory(app: string, model: string, id: number | string) {
  const path = [app, model, String(id)].map(encodeURIComponent).join('/');
  return apiRequest<AuditEntry[]>('GET', `/audit/history/${path}`);
}

/** A main status with its extra statuses ("IN_EXECUTION+BLOCKED") in words. */
export function stateLabel(state: string): string {
  return state
    .split('+')
    .map((part) =>
      part === '—' ? part : codeLabel('status', part, codeLabel('extra', part, part)),
    )
    .join(' + ');
}

/**
 * The note given with a transition: that of the extra status it set (the last one when several
 * came), else that of the last status it reached; only a note with text counts.
 */
export function transitionNote(entry: AuditEntry): string | null {
  const notes = entry.after_state?.extra_status_notes;
  if (!entry.to_state || typeof notes !== 'object' || notes === null) return null;
  const before = new Set((entry.from_state ?? '').split('+'));
  const reached = entry.to_state.split('+');
  const added = reached.filter((code) => !before.has(code));
  const code = added.length > 0 ? added[added.length - 1]! : reached[reached.length - 1]!;
  const note = (notes as Record<string, unknown>)[code];
  const text = typeof note === 'object' && note !== null ? (note as { note?: unknown }).note : null;
  return typeof text === 'string' && text !== '' ? text : null;
}

/** A field value as the detail tables show it. */
export function stateValue(value: unknown): string {
  if (value === null || value === undefined) return '—';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}
