// What the shell puts into the page: its command bridge, found under a fixed name.

/** Name under which the shell registers its command bridge in the page. */
export const BRIDGE_NAME = 'keldra';

export interface BridgeHandler {
  /** Resolves with the command's result; rejects with its error text. */
  postMessage: (request: { cmd: string; args: Record<string, unknown> }) => Promise<unknown>;
}

interface ShellWindow {
  webkit?: { messageHandlers?: Record<string, BridgeHandler | undefined> };
}

/** The bridge the shell put into the page, if any. */
export function bridgeHandler(): BridgeHandler | undefined {
  if (typeof window === 'undefined') return undefined;
  return (window as unknown as ShellWindow).webkit?.messageHandlers?.[BRIDGE_NAME];
}
