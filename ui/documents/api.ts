// Where the server keeps document files, and how to move the historical ones.
import { apiRequest } from '../core/api';

export type Backend = 'LOCAL' | 'NEXTCLOUD';

export interface StorageConfig {
  backend: Backend;
  local_dir: string;
  effective_local_dir: string;
  nextcloud_url: string;
  nextcloud_user: string;
  nextcloud_root: string;
  password_set: boolean;
  source: string;
}

export interface StorageForm {
  backend: Backend;
  local_dir: string;
  nextcloud_url: string;
  nextcloud_user: string;
  /** Empty keeps the stored one. */
  nextcloud_password: string;
  nextcloud_root: string;
}

/** The files of the company in one store: the current one first, then those still to move. */
export interface StoreCount {
  backend: 'nextcloud' | 'local';
  place: string;
  documents: number;
  current: boolean;
}

export interface StorageStatus {
  backend: string;
  nextcloud_url: string;
  nextcloud_root: string;
  documents_current: number;
  documents_legacy: number;
  stores?: StoreCount[];
  naming: string;
  layout: Array<[string, string[]]>;
}

export interface TestResult {
  ok: boolean;
  message: string;
}

export interface MoveResult {
  moved: number;
  remaining: number;
  failed: string[];
}

export const storageApi = {
  config: () => apiRequest<StorageConfig>('GET', '/documenti/storage/config'),
  testConfig: (form: StorageForm) =>
    apiRequest<TestResult>('POST', '/documenti/storage/config/test', form),
  save: (form: StorageForm) => apiRequest<StorageConfig>('PUT', '/documenti/storage/config', form),
  status: () => apiRequest<StorageStatus>('GET', '/documenti/storage'),
  test: () => apiRequest<TestResult>('POST', '/documenti/storage/test', {}),
  migrate: () => apiRequest<MoveResult>('POST', '/documenti/storage/migrate', {}),
};

export function formOf(config: StorageConfig): StorageForm {
  return {
    backend: config.backend === 'NEXTCLOUD' ? 'NEXTCLOUD' : 'LOCAL',
    local_dir: config.local_dir ?? '',
    nextcloud_url: config.nextcloud_url ?? '',
    nextcloud_user: config.nextcloud_user ?? '',
    nextcloud_password: '',
    nextcloud_root: config.nextcloud_root || 'Keldra',
  };
}

function originOf(url: string): string | null {
  try {
    const u = new URL(url);
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.origin : null;
  } catch {
    return null;
  }
}

/**
 * Whether an empty password keeps the stored one: the server sends it only to the same origin
 * (scheme, host, port) and user it was given for, and asks for it again otherwise.
 */
export function keepsStoredPassword(config: StorageConfig, form: StorageForm): boolean {
  if (!config.password_set) return false;
  const origin = originOf(form.nextcloud_url.trim());
  return (
    origin !== null &&
    origin === originOf(config.nextcloud_url) &&
    form.nextcloud_user === config.nextcloud_user
  );
}
