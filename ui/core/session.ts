// What the client knows about its server and its user. Address, terminal, token and theme survive
// restarts in local storage; the user record is fetched again after every start (auth.ts holds
// the conversations with the server that fill this store).
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { bridgeHandler } from './shell-window';

export type Theme = 'light' | 'dark';

export interface User {
  id: number;
  username: string;
  first_name: string;
  last_name: string;
  job_title: string;
  is_active: boolean;
  is_superuser: boolean;
  is_admin_operational: boolean;
  permissions: string[];
  company: { id: number; company_name: string } | null;
  totp_setup_required: boolean;
  /** The person (resource) the user is, when an administrator has linked one. */
  resource_id?: number | null;
}

export interface ServerInfo {
  api_version: number;
  server_version: string;
  project_name: string;
  maintenance_mode: boolean;
}

export const CLIENT_API_VERSION = 1;
export const DEFAULT_SERVER_URL = 'http://127.0.0.1:8080';

/**
 * The address a first start offers: the page's own origin when a server serves the interface to a
 * plain browser (its security policy lets the page talk only to that origin, so any other default
 * would have to be retyped on every new PC); the local server inside the shell or a file page.
 */
export function firstServerUrl(
  page: Pick<Location, 'protocol' | 'origin'> | undefined = globalThis.location,
  shell = bridgeHandler() !== undefined,
): string {
  if (shell || !page || (page.protocol !== 'http:' && page.protocol !== 'https:'))
    return DEFAULT_SERVER_URL;
  return page.origin;
}

interface Persisted {
  serverUrl: string;
  terminalId: string;
  token: string | null;
  expiresAt: string | null;
  theme: Theme;
}

const DEFAULTS: Persisted = {
  serverUrl: firstServerUrl(),
  terminalId: '',
  token: null,
  expiresAt: null,
  theme: 'light',
};

export interface SessionState extends Persisted {
  user: User | null;
  setServer: (url: string) => void;
  setTerminal: (name: string) => void;
  setTheme: (theme: Theme) => void;
  /** The signed-in session: token, its end and the user record, all three at once. */
  signedIn: (token: string, expiresAt: string, user: User) => void;
  /** A server refusal said this user must enrol an authenticator first. */
  requireEnrolment: () => void;
  clear: () => void;
  can: (code: string) => boolean;
}

export function applyTheme(theme: Theme): void {
  document.documentElement.dataset.theme = theme;
}

/** Permission test shared by the store and by views that hold a user record of their own. */
export function userCan(user: User | null, code: string): boolean {
  if (!user || !user.is_active) return false;
  if (user.is_superuser || user.is_admin_operational) return true;
  return user.permissions.includes(code);
}

// Only known members of the right type are taken from storage: anything else keeps its default.
function readPersisted(stored: unknown): Partial<Persisted> {
  if (typeof stored !== 'object' || stored === null) return {};
  const s = stored as Record<string, unknown>;
  const out: Partial<Persisted> = {};
  if (typeof s.serverUrl === 'string') out.serverUrl = s.serverUrl;
  if (typeof s.terminalId === 'string') out.terminalId = s.terminalId;
  if (typeof s.token === 'string' || s.token === null) out.token = s.token;
  if (typeof s.expiresAt === 'string' || s.expiresAt === null) out.expiresAt = s.expiresAt;
  if (s.theme === 'light' || s.theme === 'dark') out.theme = s.theme;
  return out;
}

export const useSession = create<SessionState>()(
  persist(
    (set, get) => ({
      ...DEFAULTS,
      user: null,

      setServer: (url) => set({ serverUrl: url }),
      setTerminal: (name) => set({ terminalId: name }),
      setTheme: (theme) => {
        set({ theme });
        applyTheme(theme);
      },

      signedIn: (token, expiresAt, user) => set({ token, expiresAt, user }),
      requireEnrolment: () =>
        set((s) => (s.user ? { user: { ...s.user, totp_setup_required: true } } : {})),

      clear: () => set({ token: null, expiresAt: null, user: null }),

      can: (code) => userCan(get().user, code),
    }),
    {
      name: 'keldra-session',
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: (s): Persisted => ({
        serverUrl: s.serverUrl,
        terminalId: s.terminalId,
        token: s.token,
        expiresAt: s.expiresAt,
        theme: s.theme,
      }),
      // A record of another version is ignored: the defaults stay.
      migrate: () => DEFAULTS,
      merge: (stored, current) => ({ ...current, ...readPersisted(stored) }),
    },
  ),
);
