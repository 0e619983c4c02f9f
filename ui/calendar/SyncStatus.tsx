// A synchronised calendar's last run, its pending changes and "Sincronizza ora".
import { formatDateTime } from '../core/format';
import { useTranslate } from '../core/lang';
import type { Calendar } from './api';

interface SyncStatusProps {
  calendar: Calendar;
  busy: boolean;
  running: boolean;
  onSync: () => void;
}

export function SyncStatus({ calendar, busy, running, onSync }: SyncStatusProps) {
  const t = useTranslate();
  const tone =
    calendar.last_sync_status === 'ERROR'
      ? ' sync-status__text--error'
      : calendar.last_sync_status === 'WARNING'
        ? ' sync-status__text--warning'
        : '';
  return (
    <div className="sync-status">
      <span className={`sync-status__text${tone}`}>
        {t('Ultima sincronizzazione:')}{' '}
        {calendar.last_sync_at ? formatDateTime(calendar.last_sync_at) : t('mai')}
        {calendar.last_sync_status ? ` (${calendar.last_sync_status})` : ''}
        {calendar.pending_changes > 0
          ? ` · ${t('{n} modifiche da inviare', { n: calendar.pending_changes })}`
          : ''}
      </span>
      <button type="button" className="btn btn--compact" disabled={busy} onClick={onSync}>
        {running ? t('Sincronizzazione…') : t('Sincronizza ora')}
      </button>
      {calendar.last_sync_error && <p className="sync-status__error">{calendar.last_sync_error}</p>}
    </div>
  );
}
