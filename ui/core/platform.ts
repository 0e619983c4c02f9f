// Where the interface runs: inside the desktop or mobile shell, or in a plain browser; and the
// way to the shell's native commands.
import { bridgeHandler } from './shell-window';

export const inShell: boolean = bridgeHandler() !== undefined;

export const isMobileShell: boolean =
  inShell && typeof navigator !== 'undefined' && /android/i.test(navigator.userAgent);

/** Sent at sign-in so that the server can tell sessions of the two kinds of client apart. */
export const clientKind: 'MOBILE' | 'DESKTOP' = isMobileShell ? 'MOBILE' : 'DESKTOP';

let bridgeClient: Promise<typeof import('./bridge')> | null = null;

/** The bridge client, loaded on first use: a plain browser never downloads it. */
export function loadBridge(): Promise<typeof import('./bridge')> {
  bridgeClient ??= import('./bridge');
  return bridgeClient;
}

/** A native command's result, or null outside the shell and on any failure. */
export async function invokeNative<T>(
  cmd: string,
  args: Record<string, unknown> = {},
): Promise<T | null> {
  if (!inShell) return null;
  try {
    return await (await loadBridge()).sendCommand<T>(cmd, args);
  } catch {
    return null;
  }
}

/** A native command without arguments, or the fallback outside the shell and on any failure. */
export async function invokeNativeOr<T>(cmd: string, fallback: T): Promise<T> {
  if (!inShell) return fallback;
  try {
    return await (await loadBridge()).sendCommand<T>(cmd, {});
  } catch {
    return fallback;
  }
}

/**
 * A native command whose failure matters: rejects with the shell's error text as the message
 * (and outside the shell, with the bridge client's own text).
 */
export async function callNative<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
  return (await loadBridge()).sendCommand<T>(cmd, args);
}
