import { MapPin } from 'lucide-react';
import { uiLocale, useTranslate } from '../lang';
import { useUi } from '../ui';
import type { Appointment } from './api';
import { clockTime, dateKey, keyDate, startKey } from './home';
import { HomeSection } from './HomeSections';

const NO_COLOUR = '#94a3b8';

function groupByDay(appointments: readonly Appointment[]) {
  const groups: Array<{ key: string; items: Appointment[] }> = [];
  for (const a of appointments) {
    const key = startKey(a);
    const last = groups[groups.length - 1];
    if (last?.key === key) last.items.push(a);
    else groups.push({ key, items: [a] });
  }
  return groups;
}

function DayHeading({ appointment, now }: { appointment: Appointment; now: Date }) {
  const t = useTranslate();
  const key = startKey(appointment);
  const tomorrow = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  if (key === dateKey(now)) return <h3 className="day-heading day-heading--today">{t('Oggi')}</h3>;
  if (key === dateKey(tomorrow)) return <h3 className="day-heading">{t('Domani')}</h3>;
  const day = new Intl.DateTimeFormat(uiLocale(), {
    weekday: 'long',
    day: 'numeric',
    month: 'long',
  }).format(keyDate(key));
  return <h3 className="day-heading">{day}</h3>;
}

export function AppointmentsSection({
  appointments,
  now,
}: {
  /** The kept appointments; null while loading. */
  appointments: Appointment[] | null;
  now: Date;
}) {
  const t = useTranslate();
  const openCalendar = useUi((s) => s.openCalendar);
  return (
    <HomeSection
      title={t('Prossimi appuntamenti')}
      area="appointments"
      action={
        <button
          type="button"
          className="btn btn--compact"
          onClick={() => openCalendar({ newEvent: true })}
        >
          + {t('Nuovo')}
        </button>
      }
    >
      {appointments === null ? (
        <p className="text-muted">{t('Caricamento…')}</p>
      ) : appointments.length === 0 ? (
        <p className="text-muted">{t('Nessun appuntamento nei prossimi 7 giorni.')}</p>
      ) : (
        groupByDay(appointments).map(({ key, items }) => (
          <div key={key}>
            <DayHeading appointment={items[0]!} now={now} />
            <ul className="home-list">
              {items.map((a) => (
                <li key={`${a.event_id}-${a.start_at}`}>
                  <button
                    type="button"
                    className="home-item"
                    onClick={() =>
                      openCalendar({ eventId: a.event_id, occurrenceStart: a.start_at })
                    }
                  >
                    <span className="appointment__time">
                      {a.all_day ? t('tutto il giorno') : clockTime(a.start_at)}
                    </span>
                    <span
                      className="appointment__bar"
                      style={{ background: a.color || NO_COLOUR }}
                    />
                    <span className="home-item__text">
                      <span className="home-item__title">{a.title}</span>
                      <span className="home-item__sub">
                        {a.location ? (
                          <>
                            <MapPin size={12} aria-hidden /> {a.location}
                          </>
                        ) : (
                          a.calendar_name
                        )}
                      </span>
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          </div>
        ))
      )}
    </HomeSection>
  );
}
