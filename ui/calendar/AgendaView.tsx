// The next 30 days that have occurrences, one list per day.
import { Paperclip, Repeat, Users } from 'lucide-react';
import { translate, uiLocale, useTranslate } from '../core/lang';
import {
  addDays,
  clock,
  dayKey,
  occurrenceDays,
  sameDay,
  type Occurrence,
  type Range,
} from './dates';
import { NO_COLOUR, statusClass } from './OccurrenceChip';

interface AgendaViewProps {
  range: Range;
  index: ReadonlyMap<string, readonly Occurrence[]>;
  onOpen: (o: Occurrence) => void;
}

function timeText(o: Occurrence): string {
  if (o.all_day) return translate('tutto il giorno');
  const start = clock(new Date(o.start_at));
  const days = occurrenceDays(o);
  if (days.length > 1) return `${start} →`;
  return `${start}–${clock(new Date(o.end_at))}`;
}

export function AgendaView({ range, index, onOpen }: AgendaViewProps) {
  const t = useTranslate();
  const days: Date[] = [];
  for (let d = range.from; d < range.to; d = addDays(d, 1)) if (index.has(dayKey(d))) days.push(d);
  if (days.length === 0)
    return <p className="text-muted agenda__empty">{t('Nessun evento nei prossimi 30 giorni.')}</p>;
  const today = new Date();
  const format = (d: Date, options: Intl.DateTimeFormatOptions) =>
    new Intl.DateTimeFormat(uiLocale(), options).format(d);
  return (
    <ol className="agenda">
      {days.map((d) => (
        <li key={dayKey(d)} className="agenda__day">
          <div className={`agenda__date${sameDay(d, today) ? ' agenda__date--today' : ''}`}>
            <span className="agenda__number">{d.getDate()}</span>
            <span>
              {format(d, { weekday: 'short' })} · {format(d, { month: 'short' })}
            </span>
          </div>
          <ul className="agenda__items">
            {index.get(dayKey(d))!.map((o) => (
              <li key={`${o.event_id}-${o.start_at}`}>
                <button
                  type="button"
                  className={`agenda__item${statusClass(o)}`}
                  onClick={() => onOpen(o)}
                >
                  <span className="agenda__swatch" style={{ background: o.color || NO_COLOUR }} />
                  <span className="agenda__time">{timeText(o)}</span>
                  <span className="agenda__text">
                    <span className="agenda__title">{o.title}</span>
                    <span className="agenda__sub">
                      {o.location && <span>{o.location}</span>}
                      {o.attendees_count > 0 && (
                        <span title={t('Partecipanti')}>
                          <Users size={12} aria-hidden /> {o.attendees_count}
                        </span>
                      )}
                      {o.attachments_count > 0 && (
                        <span title={t('Allegati')}>
                          <Paperclip size={12} aria-hidden /> {o.attachments_count}
                        </span>
                      )}
                      {o.recurring && <Repeat size={12} aria-label={t('Ricorrente')} />}
                      {o.calendar_name && <span>{o.calendar_name}</span>}
                    </span>
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </li>
      ))}
    </ol>
  );
}
