// What the home dashboard reads from the server, besides the alerts.
import { apiRequest, queryString } from '../api';

export interface ActivityEntry {
  id: number;
  operation: string;
  username: string;
  object_repr: string;
  model_name: string;
  object_id: number | null;
  to_state: string | null;
  app: string;
  timestamp: string;
}

export interface Appointment {
  event_id: number;
  title: string;
  start_at: string;
  end_at: string;
  all_day: boolean;
  color: string | null;
  location: string | null;
  calendar_name: string | null;
}

export interface Presence {
  present: boolean;
  hours_today: number;
  last: { site_name: string } | null;
}

const APPOINTMENT_DAYS = 8;
const APPOINTMENT_LIMIT = 40;

function list<T>(reply: unknown): T[] {
  return Array.isArray(reply) ? (reply as T[]) : [];
}

export async function fetchActivity(): Promise<ActivityEntry[]> {
  return list(await apiRequest<unknown>('GET', '/home/activity'));
}

/** Events from today at midnight (local time) to eight days later. */
export async function fetchAppointments(now: Date): Promise<Appointment[]> {
  const from = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const to = new Date(from.getFullYear(), from.getMonth(), from.getDate() + APPOINTMENT_DAYS);
  const query = queryString({
    from: from.toISOString(),
    to: to.toISOString(),
    limit: APPOINTMENT_LIMIT,
  });
  return list(await apiRequest<unknown>('GET', `/calendar/events${query}`));
}

export function fetchPresence(): Promise<Presence> {
  return apiRequest<Presence>('GET', '/timesheet/me');
}
