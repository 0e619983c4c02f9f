// The side column: a new event, the small month picker and the calendars with their visibility,
// synchronisation badge and settings.
import { useState } from 'react';
import { ChevronLeft, ChevronRight, Lock, Plus, Settings } from 'lucide-react';
import { uiLocale, useTranslate } from '../core/lang';
import { isMobileShell } from '../core/platform';
import { useSession } from '../core/session';
import type { Calendar } from './api';
import { longDay, monthGrid, sameDay, type Occurrence } from './dates';
import { SyncBadge } from './SyncBadge';

// The week from Monday (1 January 2024 was one), named in the interface's language.
const WEEK = Array.from({ length: 7 }, (_, i) => new Date(2024, 0, 1 + i));
const weekday = (d: Date, width: 'narrow' | 'long') =>
  new Intl.DateTimeFormat(uiLocale(), { weekday: width }).format(d);

interface SideColumnProps {
  calendars: readonly Calendar[];
  hidden: readonly number[];
  cursor: Date;
  /** Days with occurrences, by day key. */
  busyDays: ReadonlyMap<string, readonly Occurrence[]>;
  canCreate: boolean;
  /** The calendar whose synchronisation runs now. */
  syncing: number | null;
  onNew: () => void;
  onCursor: (day: Date) => void;
  onToggle: (id: number) => void;
  onSettings: (calendar: Calendar | 'new') => void;
  onSync: (calendar: Calendar) => void;
}

export function SideColumn(props: SideColumnProps) {
  const t = useTranslate();
  const { calendars, hidden, canCreate, onNew } = props;
  return (
    <aside className="calendar__side" aria-label={t('Calendari e mese')}>
      {canCreate && (
        <button type="button" className="btn btn--primary btn--block" onClick={onNew}>
          <Plus size={16} /> {t('Nuovo evento')}
        </button>
      )}
      {!isMobileShell && <MonthPicker {...props} />}
      <CalendarList {...props} calendars={calendars} hidden={hidden} />
    </aside>
  );
}

function MonthPicker({ cursor, busyDays, onCursor }: SideColumnProps) {
  const t = useTranslate();
  const [month, setMonth] = useState(() => new Date(cursor.getFullYear(), cursor.getMonth(), 1));
  // The picker follows the cursor when the main view moves to another month.
  const [seen, setSeen] = useState(cursor);
  if (seen !== cursor) {
    setSeen(cursor);
    if (cursor.getMonth() !== month.getMonth() || cursor.getFullYear() !== month.getFullYear())
      setMonth(new Date(cursor.getFullYear(), cursor.getMonth(), 1));
  }
  const today = new Date();
  const title = new Intl.DateTimeFormat(uiLocale(), { month: 'long', year: 'numeric' }).format(
    month,
  );
  const shift = (n: number) => setMonth((m) => new Date(m.getFullYear(), m.getMonth() + n, 1));
  return (
    <div className="mini-month">
      <div className="mini-month__head">
        <button
          type="button"
          className="btn btn--icon"
          aria-label={t('Mese precedente')}
          title={t('Mese precedente')}
          onClick={() => shift(-1)}
        >
          <ChevronLeft size={16} />
        </button>
        <span className="mini-month__title">{title}</span>
        <button
          type="button"
          className="btn btn--icon"
          aria-label={t('Mese successivo')}
          title={t('Mese successivo')}
          onClick={() => shift(1)}
        >
          <ChevronRight size={16} />
        </button>
      </div>
      <div className="mini-month__grid">
        {WEEK.map((d, i) => (
          <abbr key={i} className="mini-month__weekday" title={weekday(d, 'long')}>
            {weekday(d, 'narrow')}
          </abbr>
        ))}
        {monthGrid(month, today).map((cell) => {
          const classes = ['mini-month__day'];
          if (!cell.inMonth) classes.push('mini-month__day--out');
          if (cell.today) classes.push('mini-month__day--today');
          if (sameDay(cell.day, cursor)) classes.push('mini-month__day--cursor');
          if (busyDays.has(cell.key)) classes.push('mini-month__day--busy');
          return (
            <button
              key={cell.key}
              type="button"
              className={classes.join(' ')}
              aria-label={longDay(cell.day)}
              aria-pressed={sameDay(cell.day, cursor)}
              onClick={() => onCursor(cell.day)}
            >
              {cell.day.getDate()}
            </button>
          );
        })}
      </div>
    </div>
  );
}

function CalendarList({
  calendars,
  hidden,
  syncing,
  onToggle,
  onSettings,
  onSync,
}: SideColumnProps) {
  const t = useTranslate();
  const can = useSession((s) => s.can);
  const canCreate = can('calendar.calendar.create');
  const canUpdate = can('calendar.calendar.update');
  return (
    <div className="calendar-list">
      <div className="calendar-list__head">
        <h3>{t('Calendari')}</h3>
        {canCreate && (
          <button
            type="button"
            className="btn btn--icon"
            aria-label={t('Nuovo calendario')}
            title={t('Nuovo calendario')}
            onClick={() => onSettings('new')}
          >
            <Plus size={16} />
          </button>
        )}
      </div>
      {calendars.length === 0 ? (
        <p className="text-muted">
          {canCreate ? t('Nessun calendario: creane uno con +.') : t('Nessun calendario visibile.')}
        </p>
      ) : (
        <ul className="calendar-list__items">
          {calendars.map((c) => {
            const manageable = c.can_manage && canUpdate;
            return (
              <li key={c.id} className="calendar-list__item">
                <input
                  type="checkbox"
                  checked={!hidden.includes(c.id)}
                  aria-label={t('Mostra {name}', { name: c.name })}
                  style={{ accentColor: c.color }}
                  onChange={() => onToggle(c.id)}
                />
                <span className="calendar-list__swatch" style={{ background: c.color }} />
                <button
                  type="button"
                  className="calendar-list__name"
                  title={c.description || c.name}
                  onClick={() => onToggle(c.id)}
                >
                  {c.name}
                </button>
                {c.visibility === 'PRIVATE' && <Lock size={12} aria-label={t('Privato')} />}
                {c.sync_mode !== 'NONE' && c.sync_mode !== '' && (
                  <SyncBadge
                    calendar={c}
                    running={syncing === c.id}
                    onSync={manageable && syncing === null ? () => onSync(c) : undefined}
                  />
                )}
                {manageable && (
                  <button
                    type="button"
                    className="btn btn--icon"
                    aria-label={t('Impostazioni e sincronizzazione')}
                    title={t('Impostazioni e sincronizzazione')}
                    onClick={() => onSettings(c)}
                  >
                    <Settings size={14} />
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
