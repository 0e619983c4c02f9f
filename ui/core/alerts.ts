// Alerts computed by the server (overdue items, deadlines, failed jobs), shown by the header's bell
// and on the home dashboard.
import { create } from 'zustand';
import { apiRequest } from './api';
import { useSession } from './session';
import { useUi } from './ui';

export type Severity = 'danger' | 'warning' | 'info';

export interface Alert {
  severity: Severity;
  title: string;
  detail: string;
  /** A screen id, or "account" for the account security dialog. */
  screen: string;
  /** Document kind inside the target screen, e.g. "invoice". */
  entity?: string | null;
  entity_id?: number | null;
}

/** How often the bell reloads the alerts while it is shown. */
export const ALERTS_REFRESH_MS = 300_000;

interface AlertsState {
  items: Alert[];
  /** Time of the last successful load, 0 before the first one. */
  loadedAt: number;
  refresh: () => Promise<void>;
}

export const useAlerts = create<AlertsState>()((set) => ({
  items: [],
  loadedAt: 0,
  refresh: async () => {
    const token = useSession.getState().token;
    let items: unknown;
    try {
      items = await apiRequest<unknown>('GET', '/alerts');
    } catch {
      return; // the previous list stays; failures are not shown
    }
    // A reply for a session that ended meanwhile belongs to someone else.
    if (!Array.isArray(items) || useSession.getState().token !== token) return;
    set({ items: items as Alert[], loadedAt: Date.now() });
  },
}));

/** Forgets the list when the frame goes away, so that the next user never sees it. */
export function resetAlerts(): void {
  useAlerts.setState({ items: [], loadedAt: 0 });
}

export type BadgeTone = 'red' | 'amber' | 'blue';

/** The bell's badge: the alerts that are not "info" (all of them when every one is), or none. */
export function alertBadge(items: readonly Alert[]): { count: number; tone: BadgeTone } | null {
  if (items.length === 0) return null;
  const urgent = items.filter((a) => a.severity !== 'info').length;
  const tone: BadgeTone = items.some((a) => a.severity === 'danger')
    ? 'red'
    : urgent > 0
      ? 'amber'
      : 'blue';
  return { count: urgent > 0 ? urgent : items.length, tone };
}

/** Screens that open one of their documents when an alert names it. */
const DOC_SCREENS: readonly string[] = ['sales', 'purchasing', 'hr'];

/** Where a click on an alert leads: the account dialog, a document of a module, or a screen. */
export function runAlertAction(alert: Alert): void {
  const ui = useUi.getState();
  if (alert.screen === 'account') {
    ui.setAccountOpen(true);
  } else if (
    alert.entity &&
    typeof alert.entity_id === 'number' &&
    DOC_SCREENS.includes(alert.screen)
  ) {
    ui.openDoc({ screen: alert.screen, kind: alert.entity, id: alert.entity_id });
  } else {
    ui.go(alert.screen);
  }
}
