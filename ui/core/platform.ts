// Where the interface runs: inside the desktop or mobile shell, or in a plain browser.

/** Name under which the shell registers its command bridge in the page. */
export const BRIDGE_NAME = 'keldra';

interface ShellWindow {
  webkit?: { messageHandlers?: Record<string, unknown> };
}

export const inShell: boolean =
  typeof window !== 'undefined' &&
  (window as unknown as ShellWindow).webkit?.messageHandlers?.[BRIDGE_NAME] !== undefined;

export const isMobileShell: boolean =
  inShell && typeof navigator !== 'undefined' && /android/i.test(navigator.userAgent);

/** Sent at sign-in so that the server can tell sessions of the two kinds of client apart. */
export const clientKind: 'MOBILE' | 'DESKTOP' = isMobileShell ? 'MOBILE' : 'DESKTOP';
