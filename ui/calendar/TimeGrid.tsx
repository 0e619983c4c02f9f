// Week and day views: a row of all-day chips and a 24-hour grid of timed blocks, with a red line
// at the current time on today's column.
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { uiLocale, useTranslate } from '../core/lang';
import {
  addDays,
  addHours,
  blockBox,
  clock,
  dayKey,
  HOUR_PX,
  halfHourAt,
  layoutDay,
  longDay,
  sameDay,
  type Occurrence,
  type Range,
} from './dates';
import { NO_COLOUR, OccurrenceChip, statusClass } from './OccurrenceChip';

interface TimeGridProps {
  range: Range;
  index: ReadonlyMap<string, readonly Occurrence[]>;
  /** Absent when the user may not create events. */
  onNewAt?: (at: Date, allDay: boolean) => void;
  onOpen: (o: Occurrence) => void;
}

/** Where the grid opens: 07:00. */
const MORNING_PX = 7 * HOUR_PX;
const NOW_REFRESH_MS = 60_000;

function days(range: Range): Date[] {
  const out: Date[] = [];
  for (let d = range.from; d < range.to; d = addDays(d, 1)) out.push(d);
  return out;
}

function useNow(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), NOW_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);
  return now;
}

export function TimeGrid({ range, index, onNewAt, onOpen }: TimeGridProps) {
  const t = useTranslate();
  const now = useNow();
  const scroller = useRef<HTMLDivElement>(null);
  const list = days(range);
  const from = range.from.getTime();
  const to = range.to.getTime();

  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = MORNING_PX;
  }, [from, to]);

  const dayName = (d: Date) =>
    new Intl.DateTimeFormat(uiLocale(), { weekday: 'short', day: 'numeric' }).format(d);

  const clickGrid = (day: Date, e: MouseEvent<HTMLDivElement>) => {
    if (!onNewAt || e.target !== e.currentTarget) return;
    const y = e.clientY - e.currentTarget.getBoundingClientRect().top;
    const d = addHours(day, 0);
    onNewAt(new Date(d.getFullYear(), d.getMonth(), d.getDate(), 0, halfHourAt(y)), false);
  };

  return (
    <div className="timegrid" style={{ ['--days' as string]: list.length }}>
      <div className="timegrid__row timegrid__head">
        <div className="timegrid__gutter" />
        {list.map((d) => (
          <div
            key={dayKey(d)}
            className={`timegrid__dayname${sameDay(d, now) ? ' timegrid__dayname--today' : ''}`}
          >
            {dayName(d)}
          </div>
        ))}
      </div>
      <div className="timegrid__row timegrid__allday">
        <div className="timegrid__gutter">{t('tutto il giorno')}</div>
        {list.map((d) => (
          <div key={dayKey(d)} className="timegrid__allday-cell" onClick={() => onNewAt?.(d, true)}>
            {(index.get(dayKey(d)) ?? [])
              .filter((o) => o.all_day)
              .map((o) => (
                <OccurrenceChip key={`${o.event_id}-${o.start_at}`} o={o} onOpen={onOpen} />
              ))}
            {onNewAt && (
              <button
                type="button"
                className="btn btn--icon timegrid__add"
                aria-label={t('Nuovo evento di tutto il giorno il {day}', { day: longDay(d) })}
                title={t('Nuovo evento di tutto il giorno')}
                onClick={(e) => {
                  e.stopPropagation();
                  onNewAt(d, true);
                }}
              >
                +
              </button>
            )}
          </div>
        ))}
      </div>
      <div className="timegrid__scroll" ref={scroller}>
        <div className="timegrid__row timegrid__body">
          <div className="timegrid__gutter timegrid__hours" aria-hidden>
            {Array.from({ length: 23 }, (_, i) => (
              <span key={i} style={{ top: (i + 1) * HOUR_PX }}>
                {String(i + 1).padStart(2, '0')}:00
              </span>
            ))}
          </div>
          {list.map((d) => (
            <div
              key={dayKey(d)}
              className="timegrid__column"
              data-day={dayKey(d)}
              aria-label={longDay(d)}
              role="group"
              onClick={(e) => clickGrid(d, e)}
            >
              {layoutDay(d, index.get(dayKey(d)) ?? []).map((b) => {
                const o = b.occurrence;
                const box = blockBox(b);
                const start = clock(new Date(o.start_at));
                const end = clock(new Date(o.end_at));
                return (
                  <button
                    key={`${o.event_id}-${o.start_at}`}
                    type="button"
                    className={`block${statusClass(o)}`}
                    style={{ ...box, borderLeftColor: o.color || NO_COLOUR }}
                    title={`${start}–${end} ${o.title}${o.location ? ` · ${o.location}` : ''}`}
                    onClick={() => onOpen(o)}
                  >
                    <span className="block__title">{o.title}</span>
                    {b.height >= 40 && (
                      <span className="block__time">
                        {start}–{end}
                        {o.location ? ` · ${o.location}` : ''}
                      </span>
                    )}
                  </button>
                );
              })}
              {sameDay(d, now) && (
                <div
                  className="timegrid__now"
                  style={{ top: ((now.getHours() * 60 + now.getMinutes()) * HOUR_PX) / 60 }}
                  aria-hidden
                />
              )}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
