// The event dialog's form and the bodies it sends: local dates and times in the form, instants on
// the wire; all-day events as whole UTC days, so that no time zone ever moves them.
import type { Attendee, EditScope, EventBody, EventDetail } from './api';
import { addDays, clock, dayKey, parseDay } from './dates';
import { NO_REPEAT, parseRule, ruleText, type Repeat } from './repeat';

export interface EventForm {
  calendarId: number | null;
  title: string;
  allDay: boolean;
  startDate: string;
  startTime: string;
  endDate: string;
  endTime: string;
  location: string;
  url: string;
  categories: string;
  status: string;
  busy: boolean;
  repeat: Repeat;
  /** Minutes as text, "" for none. */
  reminder: string;
  description: string;
  attendees: Attendee[];
}

const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;

export function newForm(calendarId: number | null, start: Date, allDay = false): EventForm {
  const end = new Date(start.getTime() + HOUR_MS);
  return {
    calendarId,
    title: '',
    allDay,
    startDate: dayKey(start),
    startTime: clock(start),
    endDate: allDay ? dayKey(start) : dayKey(end),
    endTime: clock(end),
    location: '',
    url: '',
    categories: '',
    status: 'CONFIRMED',
    busy: true,
    repeat: NO_REPEAT,
    reminder: '',
    description: '',
    attendees: [],
  };
}

/** The UTC date of an instant as YYYY-MM-DD. */
function utcKey(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

export function formOf(detail: EventDetail): EventForm {
  const e = detail.event;
  const start = new Date(e.start_at);
  const end = new Date(e.end_at);
  const form: EventForm = {
    ...newForm(e.calendar_id, start, e.all_day),
    title: e.title,
    location: e.location,
    url: e.url,
    categories: e.categories,
    status: e.status,
    busy: e.busy,
    repeat: parseRule(e.rrule, e.all_day ? undefined : start),
    reminder: e.reminder_minutes === null ? '' : String(e.reminder_minutes),
    description: e.description,
    attendees: detail.attendees,
  };
  if (e.all_day) {
    form.startDate = e.start_at.slice(0, 10);
    form.endDate = utcKey(end.getTime() - DAY_MS);
    if (form.endDate < form.startDate) form.endDate = form.startDate;
  } else {
    form.endDate = dayKey(end);
    form.endTime = clock(end);
  }
  return form;
}

/** The local moment of a date and HH:MM; null when either is not readable. */
export function localMoment(date: string, time: string): Date | null {
  const day = parseDay(date);
  const m = /^(\d{2}):(\d{2})$/.exec(time);
  if (!day || !m) return null;
  return new Date(day.getFullYear(), day.getMonth(), day.getDate(), Number(m[1]), Number(m[2]));
}

function utcMidnight(date: string, plusDays = 0): string {
  const day = parseDay(date);
  if (!day) return '';
  return new Date(
    Date.UTC(day.getFullYear(), day.getMonth(), day.getDate() + plusDays),
  ).toISOString();
}

/** The start and end instants a save sends. */
export function instants(f: EventForm): { start_at: string; end_at: string } {
  if (f.allDay) {
    const last = f.endDate > f.startDate ? f.endDate : f.startDate;
    return { start_at: utcMidnight(f.startDate), end_at: utcMidnight(last, 1) };
  }
  return {
    start_at: localMoment(f.startDate, f.startTime)?.toISOString() ?? '',
    end_at: localMoment(f.endDate, f.endTime)?.toISOString() ?? '',
  };
}

/** Moving the start keeps the event's length (in days all day, in time otherwise), never negative. */
export function withStart(f: EventForm, date: string, time: string): EventForm {
  const next = { ...f, startDate: date, startTime: time };
  if (f.allDay) {
    const before = parseDay(f.startDate);
    const end = parseDay(f.endDate);
    const after = parseDay(date);
    if (!before || !end || !after) return next;
    const days = Math.max(0, Math.round((end.getTime() - before.getTime()) / DAY_MS));
    return { ...next, endDate: dayKey(addDays(after, days)) };
  }
  const before = localMoment(f.startDate, f.startTime);
  const end = localMoment(f.endDate, f.endTime);
  const after = localMoment(date, time);
  if (!before || !end || !after) return next;
  const moved = new Date(after.getTime() + Math.max(0, end.getTime() - before.getTime()));
  return { ...next, endDate: dayKey(moved), endTime: clock(moved) };
}

export interface SaveOptions {
  version?: number;
  /** Set when a series was opened on one occurrence: which part the edit changes. */
  scope?: EditScope;
  occurrenceStart?: string;
  /** The rule the series had: a split keeps the server's count of what is left when unchanged. */
  originalRule?: string;
}

export function bodyOf(f: EventForm, options: SaveOptions = {}): EventBody {
  const rrule = ruleText(f.repeat);
  const body: EventBody = {
    calendar_id: f.calendarId ?? 0,
    title: f.title.trim(),
    description: f.description,
    location: f.location,
    url: f.url,
    categories: f.categories,
    all_day: f.allDay,
    ...instants(f),
    status: f.status,
    busy: f.busy,
    rrule,
    reminder_minutes: f.reminder === '' ? null : Number(f.reminder),
    attendees: f.attendees,
  };
  if (options.version !== undefined) body.version = options.version;
  if (options.scope && options.scope !== 'all' && options.occurrenceStart) {
    body.scope = options.scope;
    body.occurrence_start = options.occurrenceStart;
    if (options.scope === 'this' || rrule === options.originalRule) delete body.rrule;
  }
  return body;
}

/** The form placed on one occurrence: its date and time, the event's length. */
export function atOccurrence(f: EventForm, occurrenceStart: string): EventForm {
  const start = new Date(occurrenceStart);
  if (Number.isNaN(start.getTime())) return f;
  if (f.allDay) return withStart(f, occurrenceStart.slice(0, 10), f.startTime);
  return withStart(f, dayKey(start), clock(start));
}
