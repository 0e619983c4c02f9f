// The users screen's server calls: paths and shapes in one place.
import { apiRequest } from '../core/api';
import { fetchAll } from '../core/records/paging';
import type { LoginSession } from '../core/SessionList';

export interface ManagedUser {
  id: number;
  username: string;
  first_name: string;
  last_name: string;
  email: string;
  phone: string;
  department: string;
  job_title: string;
  is_active: boolean;
  is_superuser: boolean;
  is_admin_operational: boolean;
  permissions: string[];
  last_login: string | null;
  version: number;
  /** The person (registry resource) this user is; absent from servers that do not keep the link. */
  resource_id?: number | null;
}

export interface CatalogPermission {
  code: string;
  app: string;
  model: string;
  action: string;
  description: string;
}

export interface Preset {
  key: string;
  label: string;
  description: string;
}

export interface Catalog {
  permissions: CatalogPermission[];
  presets: Preset[];
}

export const PERSONAL_FIELDS = [
  ['first_name', 'Nome'],
  ['last_name', 'Cognome'],
  ['email', 'Email'],
  ['phone', 'Telefono'],
  ['department', 'Reparto'],
  ['job_title', 'Mansione'],
] as const;

export type PersonalField = (typeof PERSONAL_FIELDS)[number][0];
export type PersonalData = Record<PersonalField, string>;

export interface NewUser extends PersonalData {
  username: string;
  password: string;
  preset: string | null;
}

/** A person of the registry, the choices of a user's person link. */
export interface Person {
  id: number;
  name: string;
  lastname: string;
}

const user = (id: number, suffix = '') => `/kuvo/users/${id}${suffix}`;

export const usersApi = {
  list: () => apiRequest<ManagedUser[]>('GET', '/kuvo/users'),
  catalog: () => apiRequest<Catalog>('GET', '/kuvo/catalog'),
  get: (id: number) => apiRequest<ManagedUser>('GET', user(id)),
  create: (body: NewUser) => apiRequest<ManagedUser>('POST', '/kuvo/users', body),
  save: (id: number, body: PersonalData & { version: number; resource_id?: number | null }) =>
    apiRequest<ManagedUser>('PUT', user(id), body),
  resetPassword: (id: number, newPassword: string) =>
    apiRequest<unknown>('POST', user(id, '/password'), { new_password: newPassword }),
  setActive: (id: number, isActive: boolean) =>
    apiRequest<ManagedUser | null>('POST', user(id, '/active'), { is_active: isActive }),
  setAdminOperational: (id: number, on: boolean) =>
    apiRequest<ManagedUser | null>('POST', user(id, '/admin-operational'), {
      is_admin_operational: on,
    }),
  setSuperuser: (id: number, on: boolean) =>
    apiRequest<ManagedUser | null>('POST', user(id, '/superuser'), { is_superuser: on }),
  remove: (id: number) => apiRequest<unknown>('DELETE', user(id)),
  sessions: (id: number) => apiRequest<LoginSession[]>('GET', user(id, '/sessions')),
  revokeSessions: (id: number) =>
    apiRequest<{ revoked: number }>('POST', user(id, '/sessions/revoke'), {}),
  resetTotp: (id: number) => apiRequest<unknown>('POST', user(id, '/totp/reset'), {}),
  savePermissions: (id: number, codes: readonly string[]) =>
    apiRequest<ManagedUser | null>('PUT', user(id, '/permissions'), { codes }),
  applyPreset: (id: number, preset: string, add: boolean) =>
    apiRequest<ManagedUser | null>('POST', user(id, '/preset'), { preset, add }),
  people: () => fetchAll<Person>('/asset/resources', { type_id: 'RTYPE001' }),
};
