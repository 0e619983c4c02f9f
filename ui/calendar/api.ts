// The calendar's calls to the server, with the shapes they send and receive.
import { apiReply, apiRequest, queryString } from '../core/api';
import { downloadFile, uploadFile } from '../core/files/transfer';
import type { Occurrence } from './dates';

export type Pair = [string, string];

export interface Calendar {
  id: number;
  name: string;
  description: string;
  color: string;
  visibility: string;
  can_manage: boolean;
  timezone: string;
  sync_mode: string;
  caldav_url: string;
  caldav_user: string;
  password_set: boolean;
  sync_interval_minutes: number;
  last_sync_at: string | null;
  last_sync_status: string;
  last_sync_error: string;
  pending_changes: number;
  events_count: number;
  version: number;
}

export interface Choices {
  statuses: Pair[];
  roles: Pair[];
  attendee_statuses: Pair[];
  visibilities: Pair[];
  sync_modes: Pair[];
  nextcloud_available: boolean;
}

export const DEFAULT_CHOICES: Choices = {
  statuses: [['CONFIRMED', 'Confermato']],
  roles: [],
  attendee_statuses: [],
  visibilities: [
    ['COMPANY', 'Azienda'],
    ['PRIVATE', 'Privato'],
  ],
  sync_modes: [
    ['NONE', 'Nessuna'],
    ['NEXTCLOUD', 'Nextcloud'],
    ['CALDAV', 'Server CalDAV'],
  ],
  nextcloud_available: false,
};

export interface Person {
  id: number;
  name: string;
  email: string;
}

export interface Attendee {
  user_id: number | null;
  name: string;
  email: string;
  role: string;
  status: string;
}

export interface Attachment {
  id: number;
  file_name: string;
  file_size: number;
}

export interface EventRecord {
  id: number;
  calendar_id: number;
  title: string;
  description: string;
  location: string;
  url: string;
  categories: string;
  all_day: boolean;
  start_at: string;
  end_at: string;
  status: string;
  busy: boolean;
  rrule: string;
  recurrence_id: string | null;
  reminder_minutes: number | null;
  version: number;
  organizer_email: string;
  organizer_name: string;
  dirty: boolean;
}

export interface EventDetail {
  event: EventRecord;
  attendees: Attendee[];
  attachments: Attachment[];
  can_edit: boolean;
  calendar_name: string;
  created_by_name: string;
  synced: boolean;
}

/** What a save sends; `scope` and `occurrence_start` only for part of a series. */
export interface EventBody {
  calendar_id: number;
  title: string;
  description: string;
  location: string;
  url: string;
  categories: string;
  all_day: boolean;
  start_at: string;
  end_at: string;
  status: string;
  busy: boolean;
  rrule?: string;
  reminder_minutes: number | null;
  attendees: Attendee[];
  version?: number;
  scope?: EditScope;
  occurrence_start?: string;
}

/** Which part of a series an edit opened on one occurrence changes. */
export type EditScope = 'all' | 'this' | 'following';

export interface SettingsBody {
  name: string;
  description: string;
  color: string;
  visibility: string;
  timezone: string;
  sync_mode: string;
  caldav_url: string;
  caldav_user: string;
  caldav_password: string;
  sync_interval_minutes: number;
  version?: number;
}

export interface Connection {
  mode: string;
  url: string;
  user: string;
  password: string;
  calendar_id: number | null;
}

export interface RemoteCalendar {
  url: string;
  name: string;
  color: string;
  supports_events: boolean;
}

export interface SyncResult {
  pulled: number;
  pushed: number;
  deleted_local: number;
  deleted_remote: number;
  conflicts: number;
  errors: string[];
}

/**
 * What the server left out of a reply that stays a plain list (a series it could not expand), as
 * the texts of its `X-Warnings` header; an unreadable header counts as none.
 */
export function replyWarnings(headers: Headers): string[] {
  const raw = headers.get('X-Warnings');
  if (!raw) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed.filter((w): w is string => typeof w === 'string') : [];
  } catch {
    return [];
  }
}

function list<T>(reply: unknown): T[] {
  return Array.isArray(reply) ? (reply as T[]) : [];
}

const event = (id: number) => `/calendar/events/${id}`;

export const calendarApi = {
  async choices(): Promise<Choices> {
    const c = await apiRequest<Partial<Choices>>('GET', '/calendar/choices');
    return {
      ...DEFAULT_CHOICES,
      ...c,
      statuses: c.statuses?.length ? c.statuses : DEFAULT_CHOICES.statuses,
    };
  },
  calendars: async () => list<Calendar>(await apiRequest('GET', '/calendar/calendars')),
  people: async () => list<Person>(await apiRequest('GET', '/calendar/people')),
  async occurrences(from: Date, to: Date, q: string, calendarIds: string | undefined) {
    const query = queryString({
      from: from.toISOString(),
      to: to.toISOString(),
      q: q.trim(),
      calendar_ids: calendarIds,
    });
    const reply = await apiReply('GET', `/calendar/events${query}`);
    return { items: list<Occurrence>(reply.body), warnings: replyWarnings(reply.headers) };
  },
  event: (id: number) => apiRequest<EventDetail>('GET', event(id)),
  create: (body: EventBody) => apiRequest<EventDetail>('POST', '/calendar/events', body),
  update: (id: number, body: EventBody) => apiRequest<EventDetail>('PUT', event(id), body),
  remove: (id: number) => apiRequest<void>('DELETE', event(id)),
  exclude: (id: number, occurrenceStart: string) =>
    apiRequest<EventDetail>('POST', `${event(id)}/exclude`, { occurrence_start: occurrenceStart }),
  ics: (id: number, title: string) => downloadFile(`${event(id)}/ics`, `${title}.ics`),
  attach: (id: number, file: File) => uploadFile<EventDetail>(`${event(id)}/attachments`, {}, file),
  download: (id: number, a: Attachment) =>
    downloadFile(`${event(id)}/attachments/${a.id}/download`, a.file_name),
  detach: (id: number, attachmentId: number) =>
    apiRequest<EventDetail>('DELETE', `${event(id)}/attachments/${attachmentId}`),

  createCalendar: (body: SettingsBody) => apiRequest<Calendar>('POST', '/calendar/calendars', body),
  updateCalendar: (id: number, body: SettingsBody) =>
    apiRequest<Calendar>('PUT', `/calendar/calendars/${id}`, body),
  removeCalendar: (id: number) => apiRequest<void>('DELETE', `/calendar/calendars/${id}`),
  calendar: (id: number) => apiRequest<Calendar>('GET', `/calendar/calendars/${id}`),
  discover: async (c: Connection) =>
    list<RemoteCalendar>(await apiRequest('POST', '/calendar/caldav/discover', c)),
  createRemote: (c: Connection & { name: string; color: string }) =>
    apiRequest<{ url: string }>('POST', '/calendar/caldav/create', c),
  sync: (id: number) => apiRequest<SyncResult>('POST', `/calendar/calendars/${id}/sync`),
};
