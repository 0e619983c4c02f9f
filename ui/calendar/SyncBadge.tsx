// The synchronisation state of one calendar, and its "sync now" when the user may run it.
import { Loader2, RefreshCw } from 'lucide-react';
import { formatDateTime } from '../core/format';
import { translate } from '../core/lang';
import type { Calendar } from './api';
import { badgeTone } from './sync';

interface SyncBadgeProps {
  calendar: Calendar;
  running: boolean;
  onSync?: () => void;
}

function tooltip(c: Calendar, clickable: boolean): string {
  const kind = c.sync_mode === 'NEXTCLOUD' ? 'Nextcloud' : 'CalDAV';
  let text = translate('{kind} · ultima sincronizzazione: {at}', {
    kind,
    at: c.last_sync_at ? formatDateTime(c.last_sync_at) : translate('mai'),
  });
  if (c.pending_changes > 0)
    text += ` · ${translate('{n} modifiche da inviare', { n: c.pending_changes })}`;
  if ((c.last_sync_status === 'ERROR' || c.last_sync_status === 'WARNING') && c.last_sync_error)
    text += `\n${c.last_sync_error}`;
  if (clickable) text += `\n${translate('Clic: sincronizza ora')}`;
  return text;
}

export function SyncBadge({ calendar, running, onSync }: SyncBadgeProps) {
  const tone = badgeTone(calendar);
  const title = tooltip(calendar, onSync !== undefined);
  const icon = running ? (
    <Loader2 size={14} className="calendar-spin" aria-hidden />
  ) : (
    <RefreshCw size={14} aria-hidden />
  );
  if (!onSync) {
    return (
      <span
        className={`sync-badge sync-badge--${tone}`}
        title={title}
        role="img"
        aria-label={title}
      >
        {icon}
      </span>
    );
  }
  return (
    <button
      type="button"
      className={`btn btn--icon sync-badge sync-badge--${tone}`}
      title={title}
      aria-label={title}
      disabled={running}
      onClick={onSync}
    >
      {icon}
    </button>
  );
}
