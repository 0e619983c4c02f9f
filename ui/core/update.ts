// The client version the server offers, compared with the shell's own; the client never downloads
// or installs anything itself.
import { apiRequest } from './api';
import { invokeNativeOr } from './platform';

export interface UpdateInfo {
  version: string;
  notes?: string | null;
  platforms?: Record<string, { url?: unknown } | null> | null;
}

export interface OfferedUpdate {
  version: string;
  notes: string;
  /** Download address of the first platform listed; null when none is usable. */
  url: string | null;
}

// Only web addresses become a link: the page must never run a "javascript:" one.
function webAddress(url: unknown): string | null {
  if (typeof url !== 'string') return null;
  try {
    const { protocol } = new URL(url);
    return protocol === 'http:' || protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

/** Any difference counts, a lower version too; without an own version there is nothing to compare. */
export function offeredUpdate(info: UpdateInfo | null, own: string): OfferedUpdate | null {
  if (!info || typeof info.version !== 'string' || own === '' || info.version === own) return null;
  const first = Object.values(info.platforms ?? {})[0];
  return {
    version: info.version,
    notes: typeof info.notes === 'string' ? info.notes : '',
    url: webAddress(first?.url),
  };
}

/** Asks the shell and the server at once; every failure means "no update". */
export async function checkForUpdate(): Promise<OfferedUpdate | null> {
  const [own, info] = await Promise.all([
    invokeNativeOr<unknown>('client_version', ''),
    apiRequest<UpdateInfo | null>('GET', '/client/update', undefined, { auth: false }).catch(
      () => null,
    ),
  ]);
  return offeredUpdate(info, typeof own === 'string' ? own : '');
}
