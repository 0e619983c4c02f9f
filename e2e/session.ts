// Signing in as a user would, and as another program would (for changes made "elsewhere").
import type { APIRequestContext, Page } from '@playwright/test';
import { expect, type Server } from './server';

/** Opens the page from the server and points it at that server, waiting for the health line. */
export async function connect(page: Page, server: Server) {
  // The served interface may talk only to the server it came from (its Content-Security-Policy).
  await page.goto(`${server.url}/`);
  const address = page.getByLabel('Indirizzo del server');
  if (!(await address.isVisible())) await page.getByText('Impostazioni terminale').click();
  await address.fill(server.url);
  await expect(page.getByTestId('health-ok')).toBeVisible();
}

export async function submitSignIn(page: Page, username: string, password: string) {
  await page.getByLabel('Utente').fill(username);
  await page.getByLabel('Password', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Accedi' }).click();
}

/** Signs in through the sign-in view and waits for the frame. */
export async function signIn(page: Page, server: Server, username: string, password: string) {
  await connect(page, server);
  await submitSignIn(page, username, password);
  await expect(page.getByTestId('signed-in-user')).toHaveText(username);
}

/** A session of its own, as another client would open it; returns its token. */
export async function apiSignIn(
  request: APIRequestContext,
  server: Server,
  username: string,
  password: string,
): Promise<string> {
  const reply = await request.post(`${server.url}/api/auth/login`, {
    data: {
      username,
      password,
      otp: '',
      terminal_id: 'ALTRO',
      client_kind: 'DESKTOP',
    },
  });
  expect(reply.status()).toBe(200);
  return ((await reply.json()) as { token: string }).token;
}

/** JSON calls to the server as the session of `token` sees it, for a test's own setting up. */
export function apiClient(request: APIRequestContext, server: Server, token: string) {
  const headers = { Authorization: `Bearer ${token}` };
  const api = (path: string) => `${server.url}/api${path}`;
  return {
    headers,
    api,
    /** Creates, and fails the test unless the server answers `status`. */
    post: async <T = { id: number }>(path: string, data: unknown, status = 201): Promise<T> => {
      const reply = await request.post(api(path), { headers, data });
      expect(reply.status(), `POST ${path}: ${await reply.text()}`).toBe(status);
      return (await reply.json()) as T;
    },
    get: async <T>(path: string): Promise<T> =>
      (await (await request.get(api(path), { headers })).json()) as T,
  };
}

/**
 * A chain of assets, each the child of the one before (site, process, area…), as `[type, code,
 * description]`; returns the id of the last one.
 */
export async function createAssetChain(
  post: ReturnType<typeof apiClient>['post'],
  chain: ReadonlyArray<readonly [string, string, string]>,
): Promise<number> {
  let parent: number | null = null;
  for (const [type, code_id, description] of chain) {
    const created: { node: { asset: { id: number } } } = await post('/asset/assets', {
      code: { code_id, description },
      type,
      cost_centre_parent_id: null,
      parent_id: parent,
    });
    parent = created.node.asset.id;
  }
  return parent!;
}
