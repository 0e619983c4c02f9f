import { useAlerts } from '../alerts';
import { formatNumber } from '../format';
import { useTranslate } from '../lang';
import { useUi } from '../ui';
import type { ActivityEntry, Appointment, Presence } from './api';
import { clockTime, dateKey, startKey } from './home';

type TileTone = 'danger' | 'warning' | 'ok' | 'neutral';

interface TileProps {
  label: string;
  value: string | number;
  hint: string;
  tone: TileTone;
  onClick?: () => void;
}

function Tile({ label, value, hint, tone, onClick }: TileProps) {
  const body = (
    <>
      <span className="tile__label">{label}</span>
      <span className="tile__value">{value}</span>
      <span className="tile__hint">{hint}</span>
    </>
  );
  const className = `tile tile--${tone}`;
  return onClick ? (
    <button type="button" className={`${className} tile--link`} onClick={onClick}>
      {body}
    </button>
  ) : (
    <div className={className}>{body}</div>
  );
}

const PENDING = '…';

interface KeyFiguresProps {
  now: Date;
  /** undefined without the calendar permission; null while loading. */
  appointments: Appointment[] | null | undefined;
  presence: Presence | null;
  activity: ActivityEntry[] | null;
  quickCount: number;
}

export function KeyFigures({ now, appointments, presence, activity, quickCount }: KeyFiguresProps) {
  const t = useTranslate();
  const go = useUi((s) => s.go);
  const items = useAlerts((s) => s.items);
  const loaded = useAlerts((s) => s.loadedAt > 0);
  const danger = items.filter((a) => a.severity === 'danger').length;
  const warning = items.filter((a) => a.severity === 'warning').length;
  const today = dateKey(now);
  const next = appointments?.[0];

  return (
    <div className="tiles">
      <Tile
        label={t('Da sistemare')}
        value={loaded ? danger : PENDING}
        hint={t(danger > 0 ? 'scaduti o non riusciti' : 'nessun elemento scaduto')}
        tone={danger > 0 ? 'danger' : 'ok'}
      />
      <Tile
        label={t('In scadenza')}
        value={loaded ? warning : PENDING}
        hint={t('nei prossimi giorni')}
        tone={warning > 0 ? 'warning' : 'ok'}
      />
      {appointments === undefined ? (
        <Tile label={t('Moduli')} value={quickCount} hint={t('disponibili')} tone="neutral" />
      ) : (
        <Tile
          label={t('Appuntamenti oggi')}
          value={
            appointments === null
              ? PENDING
              : appointments.filter((a) => startKey(a) === today).length
          }
          hint={
            appointments === null
              ? ''
              : next
                ? `${t('prossimo')}: ${next.all_day ? t('tutto il giorno') : clockTime(next.start_at)} ${next.title}`
                : t('agenda libera')
          }
          tone="neutral"
          onClick={() => go('calendar')}
        />
      )}
      {presence ? (
        <Tile
          label={t('Ore oggi')}
          value={formatNumber(presence.hours_today)}
          hint={presence.last?.site_name || t(presence.present ? 'in servizio' : 'fuori servizio')}
          tone={presence.present ? 'ok' : 'neutral'}
          onClick={() => go('timesheet')}
        />
      ) : (
        <Tile
          label={t('Attività recenti')}
          value={activity === null ? PENDING : activity.length}
          hint={t('ultimi eventi registrati')}
          tone="neutral"
        />
      )}
    </div>
  );
}
