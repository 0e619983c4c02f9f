// The texts of a synchronisation run and the calendar settings form's rules.
import { translate } from '../core/lang';
import type { Calendar, SyncResult } from './api';

function errorsTail(r: SyncResult): string {
  return r.errors.length > 0
    ? ` ${translate('Errori: {list}', { list: r.errors.join('; ') })}`
    : '';
}

/** The settings dialog's report of "Sincronizza ora". */
export function dialogSummary(r: SyncResult): string {
  let text = translate('Ricevuti {pulled}, inviati {pushed}, eliminati {deleted}', {
    pulled: r.pulled,
    pushed: r.pushed,
    deleted: r.deleted_local + r.deleted_remote,
  });
  if (r.conflicts > 0) text += translate(', conflitti {n} (vince il server)', { n: r.conflicts });
  return `${text}.${errorsTail(r)}`;
}

/** The calendar screen's report of a run started from the badge. */
export function badgeSummary(name: string, r: SyncResult): string {
  let text = translate('«{name}» sincronizzato: {pulled} ricevuti, {pushed} inviati', {
    name,
    pulled: r.pulled,
    pushed: r.pushed,
  });
  const deleted = r.deleted_local + r.deleted_remote;
  if (deleted > 0) text += translate(', {n} eliminati', { n: deleted });
  if (r.conflicts > 0) text += translate(', {n} conflitti (vince il server)', { n: r.conflicts });
  return `${text}.${errorsTail(r)}`;
}

export type BadgeTone = 'error' | 'pending' | 'ok';

export function badgeTone(c: Pick<Calendar, 'last_sync_status' | 'pending_changes'>): BadgeTone {
  if (c.last_sync_status === 'ERROR' || c.last_sync_status === 'WARNING') return 'error';
  return c.pending_changes > 0 ? 'pending' : 'ok';
}

/** What the address field shows: for Nextcloud only the server, before "/remote.php/". */
export function serverAddress(mode: string, url: string): string {
  if (mode !== 'NEXTCLOUD') return url;
  const at = url.indexOf('/remote.php/');
  return at > 0 ? url.slice(0, at) : url;
}

export const PALETTE = [
  '#2563eb',
  '#0d9488',
  '#16a34a',
  '#ca8a04',
  '#ea580c',
  '#dc2626',
  '#db2777',
  '#7c3aed',
  '#475569',
];

export const TIME_ZONES = [
  'Europe/Rome',
  'Europe/London',
  'Europe/Paris',
  'Europe/Berlin',
  'Europe/Madrid',
  'Europe/Zurich',
  'Europe/Athens',
  'Europe/Bucharest',
  'Europe/Moscow',
  'UTC',
  'America/New_York',
  'America/Chicago',
  'America/Los_Angeles',
  'America/Sao_Paulo',
  'Asia/Dubai',
  'Asia/Shanghai',
  'Asia/Tokyo',
  'Australia/Sydney',
];
