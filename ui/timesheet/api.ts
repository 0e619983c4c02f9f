// Attendance's server calls: paths and shapes in one place.
import { apiRequest } from '../core/api';
import { listPath } from '../core/records/paging';
import type { Position } from '../core/position';

export interface TimesheetChoices {
  can_approve_entries: boolean;
  can_manage_punches: boolean;
  can_delete_punches: boolean;
}

/** What every tab of the module is given. */
export interface TabProps {
  choices: TimesheetChoices | undefined;
}

export type PunchKind = 'IN' | 'OUT';

export interface Punch {
  id: number;
  kind: PunchKind;
  punched_at: string;
  location_code: string | null;
  location_name: string | null;
  method: string;
  latitude: number | null;
  longitude: number | null;
  in_area: boolean | null;
  distance_m: number | null;
  notes: string;
  voided_at: string | null;
  void_reason: string | null;
  /** Register rows only. */
  full_name?: string;
  username?: string;
}

export interface OwnStatus {
  present: boolean;
  hours_today: number | string;
  last: Punch | null;
  today: Punch[];
}

/** An area or a line of the asset tree where people punch. */
export interface WorkLocation {
  id: number;
  code: string;
  description: string;
  type: string;
  path: string;
  latitude: number | null;
  longitude: number | null;
  radius_m: number;
  own_geo: boolean;
  geo_from: string;
  nfc_tag: string;
}

export interface Person {
  id: number;
  full_name: string;
  username: string;
}

export interface PunchBody extends Partial<Position> {
  kind: PunchKind;
  client_kind: 'DESKTOP' | 'MOBILE';
  location_id?: number;
}

export interface ManualBody {
  kind: PunchKind;
  punched_at: string;
  location_id: number | null;
  notes: string;
}

/** The picker asks few, the locations view many. */
export const PICKER_LIMIT = 30;
export const VIEW_LIMIT = 200;

/** The register's query: every person's punches, or one person's. */
export function registerPath(userId: string): string {
  return listPath('/timesheet/punches', { user_id: userId });
}

export const timesheetApi = {
  choices: () => apiRequest<TimesheetChoices>('GET', '/timesheet/choices'),
  me: () => apiRequest<OwnStatus>('GET', '/timesheet/me'),
  punch: (body: PunchBody) => apiRequest<Punch>('POST', '/timesheet/punch', body),
  manual: (body: ManualBody) => apiRequest<unknown>('POST', '/timesheet/punches/manual', body),
  people: () => apiRequest<Person[]>('GET', '/timesheet/people'),
  punches: (userId: string) => apiRequest<Punch[]>('GET', registerPath(userId)),
  void: (id: number, reason: string) =>
    apiRequest<unknown>('POST', `/timesheet/punches/${id}/void`, { reason }),
  remove: (id: number) => apiRequest<unknown>('DELETE', `/timesheet/punches/${id}`),
  locations: (limit: number, q: string) =>
    apiRequest<WorkLocation[]>('GET', listPath('/timesheet/locations', { limit, q })),
};
