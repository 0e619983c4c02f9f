import { apiRequest, queryString, type QueryValue } from '../core/api';
import { downloadFile } from '../core/files/transfer';
import type { AuditEntry } from '../core/history/audit';

export interface LogPage {
  items: AuditEntry[];
  total: number;
}

export interface KeyCount {
  key: string;
  count: number;
}

export interface UserActivity {
  username: string;
  total: number;
  by_operation: KeyCount[];
  by_app: KeyCount[];
  by_day: KeyCount[];
  recent: AuditEntry[];
}

export interface SessionRow {
  id: number;
  username: string;
  active: boolean;
  revoked_at: string | null;
  created_at: string;
  last_seen_at: string | null;
  expires_at: string | null;
  ip_address: string | null;
  terminal_id: string | null;
}

export interface Sessions {
  sessions: SessionRow[];
  failed_recent: KeyCount[];
  events: AuditEntry[];
}

export interface UserChoice {
  id: number;
  username: string;
  first_name: string;
  last_name: string;
}

/** The hash chain's state: each entry's hash covers the one before, so an edit shows. */
export interface ChainCheck {
  ok: boolean;
  checked: number;
  first_bad_id: number | null;
  problem: string;
}

type Query = Record<string, QueryValue>;

export const auditApi = {
  logs: (query: Query) => apiRequest<LogPage>('GET', `/audit/logs${queryString(query)}`),
  exportCsv: (query: Query, fileName: string) =>
    downloadFile(`/audit/logs.csv${queryString(query)}`, fileName),
  activity: (userId: string, query: Query) =>
    apiRequest<UserActivity>(
      'GET',
      `/audit/users/${encodeURIComponent(userId)}/activity${queryString(query)}`,
    ),
  sessions: () => apiRequest<Sessions>('GET', '/audit/sessions'),
  verify: () => apiRequest<ChainCheck>('GET', '/audit/verify'),
  users: () => apiRequest<UserChoice[]>('GET', '/kuvo/users'),
};
