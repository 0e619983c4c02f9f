import type { Page } from '@playwright/test';
import { expect, startServer, test } from './server';
import { apiSignIn, signIn } from './session';

const PASSWORD = 'password-di-prova';
const LIVE = 'Notifiche in tempo reale attive';
const NOT_LIVE = 'Notifiche in tempo reale non connesse';

test.beforeAll(({ server }) => {
  server.addUser('ugo', PASSWORD, ['asset.asset.read']);
  server.addUser('piero', PASSWORD, ['asset.um.create', 'asset.um.delete']);
});

/** The events the page's own stream receives, as the browser's network layer reports them. */
async function streamEvents(page: Page): Promise<string[]> {
  const events: string[] = [];
  const cdp = await page.context().newCDPSession(page);
  cdp.on('Network.eventSourceMessageReceived', (e) => events.push(`${e.eventName} ${e.data}`));
  await cdp.send('Network.enable');
  return events;
}

test("another session's change reaches the page live; the dot is teal", async ({
  page,
  request,
  server,
}) => {
  const events = await streamEvents(page);
  await signIn(page, server, 'ugo', PASSWORD);
  await expect(page.getByTitle(LIVE)).toBeVisible();

  const token = await apiSignIn(request, server, 'piero', PASSWORD);
  const created = await request.post(`${server.url}/api/asset/ums`, {
    headers: { Authorization: `Bearer ${token}` },
    data: { symbol: 'mq', text: 'Metri quadrati' },
  });
  expect(created.status()).toBe(201);
  const { id } = (await created.json()) as { id: number };
  await expect.poll(() => events).toContain(`changed {"path":"/api/asset/ums/${id}"}`);
  await expect(page.getByTitle(LIVE)).toBeVisible();
});

test('stopping the server turns the dot grey', async ({ page }) => {
  const own = await startServer();
  try {
    own.server.addUser('sara', PASSWORD);
    await signIn(page, own.server, 'sara', PASSWORD);
    await expect(page.getByTitle(LIVE)).toBeVisible();
    await own.stop();
    await expect(page.getByTitle(NOT_LIVE)).toBeVisible();
  } finally {
    await own.stop();
  }
});
