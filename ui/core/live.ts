// Live updates: the server announces every committed change on an event stream; the client counts
// the announcements per change key, and a screen that shows shared data reloads when its count moves.
import { create } from 'zustand';
import { apiBase } from './api';
import { refreshMe } from './auth';
import { useSession } from './session';

/** Wait before a new stream after an error; the browser's own reconnection is not relied on. */
export const RECONNECT_MS = 5000;

interface LiveState {
  /** Change key → announcements counted; a missing key counts as 0. Only ever grows. */
  ticks: ReadonlyMap<string, number>;
  connected: boolean;
  bump: (keys: readonly string[]) => void;
}

export const useLive = create<LiveState>()((set) => ({
  ticks: new Map(),
  connected: false,
  // All keys in one change, so that a screen watching a key and "*" reloads once per event.
  bump: (keys) =>
    set((s) => {
      const ticks = new Map(s.ticks);
      for (const key of keys) ticks.set(key, (ticks.get(key) ?? 0) + 1);
      return { ticks };
    }),
}));

/** "*", the module and "module/entity" of a changed path, with or without its leading "/api". */
export function changeKeys(path: string): string[] {
  const rest = path.startsWith('/api/') ? path.slice('/api/'.length) : path;
  const segments = rest.split('/').filter((s) => s !== '');
  const keys = ['*'];
  if (segments[0] !== undefined) keys.push(segments[0]);
  if (segments[1] !== undefined) keys.push(`${segments[0]}/${segments[1]}`);
  return keys;
}

function keysOfEvent(data: unknown): string[] {
  try {
    const parsed: unknown = JSON.parse(String(data));
    const path = (parsed as { path?: unknown } | null)?.path;
    if (typeof path === 'string') return changeKeys(path);
  } catch {
    // An announcement we cannot read still means that something changed.
  }
  return ['*'];
}

/**
 * The value a screen puts among the inputs of its loading step: the count of its key plus that of
 * "*", so that a resync (or any change) reloads it too.
 */
export function useTick(key: string): number {
  return useLive((s) => (s.ticks.get(key) ?? 0) + (key === '*' ? 0 : (s.ticks.get('*') ?? 0)));
}

let current: EventSource | null = null;
let retry: ReturnType<typeof setTimeout> | null = null;

/** Opens the stream for the signed-in user; only one is ever open. */
export function connect(): void {
  disconnect();
  const token = useSession.getState().token;
  if (!token || typeof EventSource === 'undefined') return;

  const source = new EventSource(`${apiBase()}/api/events?token=${encodeURIComponent(token)}`);
  current = source;
  const { bump } = useLive.getState();
  source.onopen = () => {
    if (current === source) useLive.setState({ connected: true });
  };
  source.addEventListener('changed', (e) => bump(keysOfEvent((e as MessageEvent).data)));
  source.addEventListener('resync', () => bump(['*']));
  source.onerror = () => {
    source.close();
    if (current !== source) return;
    current = null;
    useLive.setState({ connected: false });
    // A stream the server ended because the session did (the user was deactivated, his password
    // reset) looks like any other drop; asking for the user record tells them apart, a 401 there
    // signs the client out, and a record whose rights changed meanwhile comes in.
    refreshMe().catch(() => undefined);
    retry = setTimeout(() => {
      retry = null;
      connect();
    }, RECONNECT_MS);
  };
}

export function disconnect(): void {
  if (retry !== null) clearTimeout(retry);
  retry = null;
  current?.close();
  current = null;
  useLive.setState({ connected: false });
}
