import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { alertBadge, ALERTS_REFRESH_MS, runAlertAction, useAlerts, type Alert } from './alerts';
import { deferred, stubServer } from './fetch-stub';
import { AlertsBell } from './frame/AlertsBell';
import { useSession } from './session';
import { resetUi, useUi } from './ui';

const alert = (severity: Alert['severity'], over: Partial<Alert> = {}): Alert => ({
  severity,
  title: `${severity} title`,
  detail: 'detail',
  screen: 'home',
  ...over,
});

beforeEach(() => {
  resetUi();
  useAlerts.setState({ items: [], loadedAt: 0 });
  useSession.setState({ token: 'tok' });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('bell badge', () => {
  it.each([
    ['no alerts', [], null],
    ['three info', ['info', 'info', 'info'], { count: 3, tone: 'blue' }],
    ['one warning, two info', ['warning', 'info', 'info'], { count: 1, tone: 'amber' }],
    ['danger among others', ['info', 'warning', 'danger'], { count: 2, tone: 'red' }],
  ] as const)('%s', (_name, severities, badge) => {
    expect(alertBadge(severities.map((s) => alert(s)))).toEqual(badge);
  });
});

describe('alert action', () => {
  it.each([
    [
      'a document of a module',
      { screen: 'sales', entity: 'invoice', entity_id: 7 },
      { screen: 'sales', docRequest: { screen: 'sales', kind: 'invoice', id: 7 } },
    ],
    [
      'no document id',
      { screen: 'sales', entity: 'invoice' },
      { screen: 'sales', docRequest: null },
    ],
    [
      'a screen that takes no documents',
      { screen: 'warehouse', entity: 'item', entity_id: 4 },
      { screen: 'warehouse', docRequest: null },
    ],
    ['the account', { screen: 'account' }, { screen: 'home', accountOpen: true }],
  ])('%s', (_name, over, state) => {
    runAlertAction(alert('warning', over));
    expect(useUi.getState()).toMatchObject(state);
  });
});

describe('alerts store and bell', () => {
  it('refreshes at once and every 300 seconds; a failure keeps the list', async () => {
    vi.useFakeTimers({ toFake: ['setInterval'] });
    let reply: { status: number; body?: unknown } = { status: 200, body: [alert('danger')] };
    const server = stubServer({ 'GET /alerts': () => reply });
    render(<AlertsBell />);
    await vi.waitFor(() => expect(screen.getByTestId('alerts-badge')).toHaveTextContent('1'));
    const { loadedAt } = useAlerts.getState();
    expect(loadedAt).toBeGreaterThan(0);

    reply = { status: 500, body: { error: 'internal', message: 'No.' } };
    await act(async () => vi.advanceTimersByTime(ALERTS_REFRESH_MS));
    expect(server.routes('GET /alerts')).toHaveLength(2);
    expect(useAlerts.getState()).toMatchObject({ items: [alert('danger')], loadedAt });

    reply = { status: 200, body: [] };
    await act(async () => vi.advanceTimersByTime(ALERTS_REFRESH_MS));
    expect(screen.queryByTestId('alerts-badge')).toBeNull();

    useUi.getState().go('sales');
    fireEvent.click(screen.getByRole('button', { name: 'Avvisi e scadenze' }));
    expect(useUi.getState().screen).toBe('home');
  });

  it('drops a reply that arrives after the session ended', async () => {
    const late = deferred<{ status: number; body?: unknown }>();
    stubServer({ 'GET /alerts': () => late.promise });
    const loading = useAlerts.getState().refresh();
    useSession.setState({ token: null });
    late.resolve({ status: 200, body: [alert('danger')] });
    await loading;
    expect(useAlerts.getState()).toMatchObject({ items: [], loadedAt: 0 });
  });
});
