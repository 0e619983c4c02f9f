// The calendar screen: the side column with the calendars, the month, week, day and agenda views,
// and the dialogs of events and calendar settings.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useAction } from '../core/action';
import { errorText } from '../core/api';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MessageLine, type Message } from '../core/MessageLine';
import { useTick } from '../core/live';
import { isMobileShell } from '../core/platform';
import { useSession } from '../core/session';
import { useUi, type CalendarRequest } from '../core/ui';
import { AgendaView } from './AgendaView';
import { calendarApi, DEFAULT_CHOICES, type Calendar } from './api';
import {
  addHours,
  dayIndex,
  defaultStart,
  parseDay,
  startOfDay,
  viewRange,
  type Occurrence,
  type View,
} from './dates';
import { EventDialog, type EventTarget } from './EventDialog';
import { readHidden, storeHidden, toggled, visibleIds } from './hidden';
import { MonthView } from './MonthView';
import { SettingsDialog } from './SettingsDialog';
import { SideColumn } from './SideColumn';
import { badgeSummary } from './sync';
import { TimeGrid } from './TimeGrid';
import { Toolbar } from './Toolbar';
import './calendar.css';

/** The calendar list is asked again this often, for synchronisation states and others' changes. */
const POLL_MS = 30_000;
/** A second reload after a change: a synchronisation the server started may change data meanwhile. */
const SETTLE_MS = 4_000;

/** Calendars a new event may go to: those the server lets this user write to. */
function offered(calendars: readonly Calendar[]): Calendar[] {
  return calendars.filter((c) => c.can_manage);
}

/** The calendar a new event starts in: the first offered one shown, else the first offered. */
function calendarForNew(calendars: readonly Calendar[], hidden: readonly number[]) {
  const list = offered(calendars);
  return (list.find((c) => !hidden.includes(c.id)) ?? list[0])?.id ?? null;
}

export function CalendarScreen() {
  const t = useTranslate();
  const can = useSession((s) => s.can);
  const request = useUi((s) => s.calendarRequest);
  const clearRequest = useUi((s) => s.clearCalendarRequest);
  const tick = useTick('calendar');
  const [view, setView] = useState<View>(isMobileShell ? 'agenda' : 'month');
  const [cursor, setCursor] = useState(() => startOfDay(new Date()));
  const [search, setSearch] = useState('');
  const [hidden, setHidden] = useState<number[]>(readHidden);
  const [refresh, setRefresh] = useState(0);
  const [poll, setPoll] = useState(0);
  const [eventTarget, setEventTarget] = useState<EventTarget | null>(null);
  const [settings, setSettings] = useState<Calendar | 'new' | null>(null);
  const [syncing, setSyncing] = useState<number | null>(null);
  const settle = useRef<ReturnType<typeof setTimeout> | null>(null);

  const choicesLoad = useLoad('calendar/choices', () =>
    calendarApi.choices().catch(() => DEFAULT_CHOICES),
  );
  const choices = choicesLoad.data ?? DEFAULT_CHOICES;
  const calendarsLoad = useLoad(`calendar/calendars#${tick}#${poll}#${refresh}`, () =>
    calendarApi.calendars(),
  );
  const calendars = useMemo(() => calendarsLoad.data ?? [], [calendarsLoad.data]);
  const action = useAction(calendarsLoad.open);

  useEffect(() => {
    const timer = setInterval(() => setPoll((n) => n + 1), POLL_MS);
    return () => {
      clearInterval(timer);
      if (settle.current !== null) clearTimeout(settle.current);
    };
  }, []);

  const range = useMemo(() => viewRange(view, cursor), [view, cursor]);
  const ids = calendarsLoad.data ? visibleIds(calendars, hidden) : undefined;
  const occurrencesLoad = useLoad(
    calendarsLoad.data === undefined
      ? null
      : `calendar/events?${range.from.toISOString()}&${range.to.toISOString()}&${search}&${ids ?? ''}#${tick}#${refresh}#${calendars.length}`,
    () => calendarApi.occurrences(range.from, range.to, search, ids),
  );
  const occurrences = useMemo(() => occurrencesLoad.data?.items ?? [], [occurrencesLoad.data]);
  const leftOut = occurrencesLoad.data?.warnings ?? [];
  const index = useMemo(() => dayIndex(occurrences, range), [occurrences, range]);
  const failure = calendarsLoad.error ?? occurrencesLoad.error;

  const canCreate = can('calendar.event.create') && offered(calendars).length > 0;

  /** Reload at once and once more when the server's own follow-up has had time to land. */
  const reloadTwice = () => {
    setRefresh((n) => n + 1);
    if (settle.current !== null) clearTimeout(settle.current);
    settle.current = setTimeout(() => setRefresh((n) => n + 1), SETTLE_MS);
  };

  const startNew = (at: Date, allDay = false) => {
    if (!canCreate) return;
    setEventTarget({ calendarId: calendarForNew(calendars, hidden), start: at, allDay });
  };

  const openOccurrence = (o: Occurrence) =>
    setEventTarget({
      eventId: o.event_id,
      occurrenceStart: o.recurring ? o.start_at : undefined,
    });

  // A request another screen left: taken once (a new event only once calendars are known), then
  // cleared from the store.
  const [taken, setTaken] = useState<CalendarRequest | null>(null);
  if (request && request !== taken && (!request.newEvent || calendarsLoad.data !== undefined)) {
    setTaken(request);
    if (request.eventId !== undefined) {
      // The views open on the day of the occurrence the other screen showed.
      const at = request.occurrenceStart ? new Date(request.occurrenceStart) : null;
      if (at && !Number.isNaN(at.getTime())) setCursor(startOfDay(at));
      setEventTarget({ eventId: request.eventId, occurrenceStart: request.occurrenceStart });
    } else if (request.newEvent) {
      const day = (request.date && parseDay(request.date)) || startOfDay(new Date());
      setCursor(day);
      const target = calendarForNew(
        (calendarsLoad.data ?? []).filter((c) => c.can_manage),
        hidden,
      );
      if (target !== null && can('calendar.event.create')) {
        setEventTarget({ calendarId: target, start: defaultStart(day, new Date()) });
      }
    } else if (request.date && parseDay(request.date)) {
      setCursor(parseDay(request.date)!);
      setView('day');
    } else {
      setCursor(startOfDay(new Date()));
      setView('agenda');
    }
  }
  useEffect(() => {
    if (request && request === taken) clearRequest();
  }, [request, taken, clearRequest]);

  const toggle = (id: number) => {
    const next = toggled(hidden, id);
    setHidden(next);
    storeHidden(next);
  };

  const sync = (c: Calendar) => {
    setSyncing(c.id);
    void action
      .run(async () => {
        const result = await calendarApi.sync(c.id);
        return { ok: result.errors.length === 0, text: badgeSummary(c.name, result) };
      })
      .finally(() => {
        setSyncing(null);
        setRefresh((n) => n + 1);
      });
  };

  const closeWith = (message: Message | null) => {
    if (!message) return;
    action.show(message);
    reloadTwice();
  };

  const openDay = (day: Date) => {
    setCursor(day);
    setView('day');
  };

  return (
    <div className="calendar">
      <SideColumn
        calendars={calendars}
        hidden={hidden}
        cursor={cursor}
        busyDays={index}
        canCreate={canCreate}
        syncing={syncing}
        onNew={() => startNew(defaultStart(cursor, new Date()))}
        onCursor={setCursor}
        onToggle={toggle}
        onSettings={setSettings}
        onSync={sync}
      />
      <section className="calendar__main card" aria-label={t('Calendario')}>
        <Toolbar
          view={view}
          cursor={cursor}
          search={search}
          onView={setView}
          onCursor={setCursor}
          onSearch={setSearch}
          onRefresh={() => setRefresh((n) => n + 1)}
        />
        <MessageLine message={failure ? { ok: false, text: errorText(failure) } : action.message} />
        {leftOut.map((w) => (
          <p key={w} className="msg msg--error" role="alert">
            {w}
          </p>
        ))}
        <ViewBody
          view={view}
          cursor={cursor}
          range={range}
          index={index}
          onDay={openDay}
          onNew={canCreate ? startNew : undefined}
          onOpen={openOccurrence}
        />
      </section>
      {eventTarget && (
        <EventDialog
          target={eventTarget}
          calendars={calendars}
          choices={choices}
          onClose={(message) => {
            setEventTarget(null);
            closeWith(message);
          }}
        />
      )}
      {settings && (
        <SettingsDialog
          calendar={settings === 'new' ? null : settings}
          choices={choices}
          onClose={(message) => {
            setSettings(null);
            closeWith(message);
          }}
        />
      )}
    </div>
  );
}

/** The chosen view of the occurrences: month, week or day grid, or the agenda. */
function ViewBody({
  view,
  cursor,
  range,
  index,
  onDay,
  onNew,
  onOpen,
}: {
  view: View;
  cursor: Date;
  range: ReturnType<typeof viewRange>;
  index: ReturnType<typeof dayIndex>;
  onDay: (day: Date) => void;
  /** None for a user who may not create events here. */
  onNew: ((at: Date, allDay?: boolean) => void) | undefined;
  onOpen: (o: Occurrence) => void;
}) {
  return (
    <>
      {view === 'month' && (
        <MonthView
          cursor={cursor}
          index={index}
          onDay={onDay}
          onNew={onNew && ((day) => onNew(addHours(day, 9)))}
          onOpen={onOpen}
        />
      )}
      {(view === 'week' || view === 'day') && (
        <TimeGrid range={range} index={index} onNewAt={onNew} onOpen={onOpen} />
      )}
      {view === 'agenda' && <AgendaView range={range} index={index} onOpen={onOpen} />}
    </>
  );
}
