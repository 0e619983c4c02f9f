import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { userCan, type User } from './session';

const fetchMock = vi.fn<typeof fetch>();

function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status });
}

const admin: User = {
  id: 1,
  username: 'admin',
  first_name: '',
  last_name: '',
  job_title: '',
  is_active: true,
  is_superuser: true,
  is_admin_operational: false,
  permissions: [],
  company: null,
  totp_setup_required: false,
};

// Each test gets the store as a fresh page would: read from local storage at load.
async function freshSession(stored?: string) {
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem('keldra-session', stored);
  vi.resetModules();
  return (await import('./session')).useSession;
}

/** A fresh store and the sign-in calls that fill it. */
async function freshAuth(stored?: string) {
  const useSession = await freshSession(stored);
  return { useSession, auth: await import('./auth') };
}

beforeEach(() => {
  fetchMock.mockReset();
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('persistence', () => {
  it('starts with the defaults', async () => {
    const s = (await freshSession()).getState();
    expect(s).toMatchObject({
      serverUrl: window.location.origin,
      terminalId: '',
      token: null,
      expiresAt: null,
      theme: 'light',
      user: null,
    });
  });

  it.each([
    ['served by the server', 'http:', 'http://srv.example:8080', false, 'http://srv.example:8080'],
    [
      'served over TLS',
      'https:',
      'https://gestionale.example',
      false,
      'https://gestionale.example',
    ],
    ['inside the desktop shell', 'http:', 'http://srv.example:8080', true, 'http://127.0.0.1:8080'],
    ['opened from a file', 'file:', 'null', false, 'http://127.0.0.1:8080'],
  ])('first address when %s', async (_case, protocol, origin, shell, expected) => {
    const { firstServerUrl } = await import('./session');
    expect(firstServerUrl({ protocol, origin }, shell)).toBe(expected);
  });

  it('stores exactly the persisted fields after every change', async () => {
    const useSession = await freshSession();
    useSession.getState().setServer(' http://10.0.0.5:8080/ ');
    useSession.getState().setTerminal('MAGAZZINO');
    useSession.getState().setTheme('dark');
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(localStorage.getItem('keldra-session')).toBe(
      '{"state":{"serverUrl":" http://10.0.0.5:8080/ ","terminalId":"MAGAZZINO","token":null,"expiresAt":null,"theme":"dark"},"version":0}',
    );
  });

  it.each([
    [
      'overrides the defaults member by member',
      '{"state":{"terminalId":"T1","token":"abc"},"version":0}',
      { serverUrl: window.location.origin, terminalId: 'T1', token: 'abc', theme: 'light' },
    ],
    [
      'ignores a record of another version',
      '{"state":{"terminalId":"T1","token":"abc"},"version":1}',
      { terminalId: '', token: null },
    ],
    [
      'ignores members of the wrong type or unknown ones',
      '{"state":{"theme":"pink","token":5,"user":{"username":"x"},"serverUrl":"http://a"},"version":0}',
      { theme: 'light', token: null, user: null, serverUrl: 'http://a' },
    ],
    ['survives a record that is not JSON', '{oops', { token: null, terminalId: '' }],
  ])('%s', async (_name, stored, expected) => {
    expect((await freshSession(stored)).getState()).toMatchObject(expected);
  });
});

describe('operations', () => {
  it('signs in with one change and no /auth/me call', async () => {
    const { useSession, auth } = await freshAuth('{"state":{"terminalId":"T1"},"version":0}');
    fetchMock.mockResolvedValue(
      json(200, { token: 'tok', expires_at: '2030-01-01T00:00:00Z', user: admin }),
    );
    const changes = vi.fn();
    useSession.subscribe(changes);
    await auth.login('admin', 'secret pass', '123456');

    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe(`${window.location.origin}/api/auth/login`);
    expect(JSON.parse(String(init?.body))).toEqual({
      username: 'admin',
      password: 'secret pass',
      otp: '123456',
      terminal_id: 'T1',
      client_kind: 'DESKTOP',
    });
    expect(init?.headers).not.toHaveProperty('Authorization');
    expect(changes).toHaveBeenCalledTimes(1);
    expect(useSession.getState()).toMatchObject({
      token: 'tok',
      expiresAt: '2030-01-01T00:00:00Z',
      user: admin,
    });
  });

  it('signs out locally even when the server call fails', async () => {
    const { useSession, auth } = await freshAuth(
      '{"state":{"serverUrl":"http://a","terminalId":"T1","token":"tok","theme":"dark"},"version":0}',
    );
    fetchMock.mockRejectedValue(new TypeError('offline'));
    await auth.logout();
    expect(useSession.getState()).toMatchObject({
      token: null,
      user: null,
      serverUrl: 'http://a',
      terminalId: 'T1',
      theme: 'dark',
    });
  });

  it('drops a user record that arrives after the session ended', async () => {
    const { useSession, auth } = await freshAuth('{"state":{"token":"old"},"version":0}');
    let answer: (r: Response) => void = () => undefined;
    fetchMock.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const pending = auth.refreshMe();
    useSession.getState().clear();
    answer(json(200, admin));
    await pending;
    expect(useSession.getState().user).toBeNull();
  });

  it('refuses a server that speaks another API version', async () => {
    const { auth } = await freshAuth();
    fetchMock.mockResolvedValue(
      json(200, {
        api_version: 2,
        server_version: '2.0',
        project_name: 'X',
        maintenance_mode: false,
      }),
    );
    await expect(auth.checkHealth()).rejects.toThrow(
      'Versione API del server (2) diversa da quella del client (1): aggiornare.',
    );
  });
});

describe('can', () => {
  const clerk: User = { ...admin, is_superuser: false, permissions: ['warehouse.item.read'] };
  it.each<[string, User | null, string, boolean]>([
    ['no user', null, 'warehouse.item.read', false],
    ['an inactive superuser', { ...admin, is_active: false }, 'warehouse.item.read', false],
    ['a superuser', admin, 'anything.at.all', true],
    [
      'an operational administrator',
      { ...clerk, is_admin_operational: true },
      'sales.invoice.delete',
      true,
    ],
    ['a granted code', clerk, 'warehouse.item.read', true],
    ['a code not granted', clerk, 'warehouse.item.update', false],
    ['a code in another letter case', clerk, 'Warehouse.Item.Read', false],
  ])('%s', (_name, user, code, expected) => {
    expect(userCan(user, code)).toBe(expected);
  });

  it('follows the stored user record', async () => {
    const useSession = await freshSession();
    expect(useSession.getState().can('x.y.read')).toBe(false);
    useSession.setState({ user: admin });
    expect(useSession.getState().can('x.y.read')).toBe(true);
  });
});
