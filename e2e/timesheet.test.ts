import type { APIRequestContext, Browser, BrowserContextOptions, Page } from '@playwright/test';
import { expectAccessible } from './axe';
import { expect, test, type Server } from './server';
import { apiSignIn, signIn } from './session';

const PASSWORD = 'password-di-prova';
const AREA = 'AR#T101';
/** The work zone of the area: 200 m around this point. */
const SITE = { latitude: 45.4642, longitude: 9.19 };
const INSIDE = { latitude: 45.46435, longitude: 9.19012, accuracy: 15 };
/** About 1.7 km north of the site. */
const OUTSIDE = { latitude: 45.48, longitude: 9.19, accuracy: 10 };

test.beforeAll(({ server }) => {
  // Tina keeps the register and the sites; Otto only punches.
  server.addUser('tina', PASSWORD, [
    'timesheet.punch.create',
    'timesheet.punch.read',
    'timesheet.punch.manage',
    'timesheet.punch.delete',
    'asset.asset.read',
    'asset.asset.create',
    'asset.asset.update',
  ]);
  server.addUser('otto', PASSWORD, ['timesheet.punch.create', 'timesheet.punch.read']);
});

async function api(request: APIRequestContext, server: Server, user: string) {
  const token = await apiSignIn(request, server, user, PASSWORD);
  const headers = { Authorization: `Bearer ${token}` };
  return async <T>(method: 'GET' | 'POST' | 'PUT', path: string, data?: unknown) => {
    const reply = await request.fetch(`${server.url}/api${path}`, {
      method,
      headers,
      data,
    });
    expect(reply.ok(), `${method} ${path}: ${await reply.text()}`).toBe(true);
    return (await reply.json()) as T;
  };
}

/** An area with its own work zone, under a location and a process. */
async function setUpSite(request: APIRequestContext, server: Server) {
  const call = await api(request, server, 'tina');
  const nodes = await call<Array<{ code_text: string }>>('GET', '/asset/assets');
  if (nodes.some((n) => n.code_text === AREA)) return;
  let parent: number | null = null;
  for (const [type, code_id, description] of [
    ['LOC', 'LO#PRS001', 'Stabilimento presenze'],
    ['PRO', 'PR#T101', 'Processo presenze'],
    ['ARE', AREA, 'Reparto timbrature'],
  ] as const) {
    const created: { node: { asset: { id: number } } } = await call('POST', '/asset/assets', {
      code: { code_id, description },
      type,
      cost_centre_parent_id: null,
      parent_id: parent,
    });
    parent = created.node.asset.id;
  }
  await call('PUT', `/asset/assets/${parent}/geo`, {
    ...SITE,
    radius_m: 200,
    address: '',
    nfc_tag: '',
  });
}

async function openAttendance(
  browser: Browser,
  server: Server,
  user: string,
  options: BrowserContextOptions,
): Promise<Page> {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  await signIn(page, server, user, PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Presenze' })
    .click();
  await expect(page.getByRole('heading', { name: 'Presenze', level: 1 })).toBeVisible();
  return page;
}

/** The business day of an instant (the server keeps attendance by days in Rome). */
const romeDay = (ms: number) =>
  new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/Rome' }).format(ms);

/** About ten minutes ago, but never on the day before, whatever the hour the test runs at. */
function earlierToday(): string {
  const now = Date.now();
  const ago = [10 * 60_000, 60_000, 1000, 0].find((d) => romeDay(now - d) === romeDay(now))!;
  return new Date(now - ago).toISOString();
}

const at = (position: { latitude: number; longitude: number; accuracy: number }) => ({
  permissions: ['geolocation'],
  geolocation: position,
});

test('punching in far from the site is flagged, out inside it is near; the register shows both', async ({
  browser,
  request,
  server,
}) => {
  await setUpSite(request, server);
  // Otto came in a little earlier today and forgot to punch.
  const otto = await api(request, server, 'otto');
  await otto('POST', '/timesheet/punches/manual', {
    kind: 'IN',
    punched_at: earlierToday(),
    location_id: null,
    notes: 'badge dimenticato',
  });

  const tina = await openAttendance(browser, server, 'tina', at(OUTSIDE));
  await expect(tina.getByText('Fuori servizio')).toBeVisible();
  await expect(tina.getByRole('button', { name: 'Uscita' })).toBeDisabled();
  await expectAccessible(tina);
  await tina.getByRole('button', { name: 'Entrata' }).click();
  await expect(tina.getByRole('alert')).toHaveText(
    /^Entrata registrata alle \d\d:\d\d \(posizione ±10 m\) · AR#T101 Reparto timbrature — attenzione: sei a \d+ m dalla zona di lavoro\.$/,
  );
  await expect(tina.getByText('In servizio')).toBeVisible();
  await expect(tina.getByRole('button', { name: 'Entrata' })).toBeDisabled();
  await expect(tina.getByText('lontano', { exact: true })).toBeVisible();

  const page = await openAttendance(browser, server, 'otto', at(INSIDE));
  await expect(page.getByRole('tab')).toHaveText(['Timbra', 'Luoghi di lavoro']);
  await expect(page.getByText('In servizio')).toBeVisible();
  await page.getByRole('button', { name: 'Uscita' }).click();
  await expect(page.getByRole('status')).toHaveText(
    /^Uscita registrata alle \d\d:\d\d \(posizione ±15 m\) · AR#T101 Reparto timbrature — vicino alla zona di lavoro\.$/,
  );
  await expect(page.getByText('Fuori servizio')).toBeVisible();
  await expect(page.getByText('45.46435, 9.19012 (±15 m)')).toBeVisible();
  await expectAccessible(page);

  // The register, for whoever keeps it.
  await tina.getByRole('tab', { name: 'Timbrature' }).click();
  const rows = tina.getByRole('row');
  await expect(rows.filter({ hasText: 'otto' }).filter({ hasText: 'Uscita' })).toContainText(
    'vicino alla zona di lavoro',
  );
  await expect(rows.filter({ hasText: 'otto' }).filter({ hasText: 'Manuale' })).toContainText(
    'badge dimenticato',
  );
  await expect(rows.filter({ hasText: 'tina' })).toContainText(/lontano dalla zona \(\d+ m\)/);
  await expectAccessible(tina);

  await tina.getByLabel('Dipendente').selectOption({ label: 'otto' });
  await expect(rows.filter({ hasText: 'tina' })).toHaveCount(0);
  const manual = rows.filter({ hasText: 'Manuale' });
  await manual.getByRole('button', { name: 'Annulla' }).click();
  const dialog = tina.getByRole('dialog');
  await expect(dialog).toContainText('Annullare la timbratura di otto delle');
  await expectAccessible(tina);
  await dialog.getByRole('textbox').fill('entrata doppia');
  await dialog.getByRole('button', { name: 'Annulla la timbratura' }).click();
  await expect(manual).toContainText('annullata: entrata doppia');
  await expect(manual.getByRole('button', { name: 'Annulla' })).toHaveCount(0);

  await manual.getByRole('button', { name: 'Elimina (non compare più)' }).click();
  await expect(dialog).toContainText(
    'Non comparirà più in nessun elenco né nel calcolo delle ore.',
  );
  await expectAccessible(tina);
  await dialog.getByRole('button', { name: 'Elimina' }).click();
  await expect(tina.getByRole('status')).toHaveText('Timbratura eliminata.');
  await expect(rows.filter({ hasText: 'Manuale' })).toHaveCount(0);

  await tina.getByRole('tab', { name: 'Luoghi di lavoro' }).click();
  const area = tina.getByRole('button', { name: /AR#T101/ });
  await expect(area).toContainText('posizione propria, raggio 200 m');
  await area.click();
  await expect(tina.getByLabel('Raggio zona di lavoro (m)')).toHaveValue('200');
  await expectAccessible(tina);
  await tina.context().close();
  await page.context().close();
});

test('a refused position asks before punching without it', async ({ browser, server }) => {
  const page = await openAttendance(browser, server, 'otto', {});
  await page.getByRole('button', { name: 'Entrata' }).click();
  const question = page.getByRole('dialog', { name: 'Timbrare senza posizione?' });
  await expect(question).toContainText('Permesso di posizione negato.');
  await expect(question).toContainText('La timbratura verrà segnalata come manuale.');
  await question.getByRole('button', { name: 'Annulla' }).click();
  await expect(page.getByRole('button', { name: 'Entrata' })).toBeEnabled();
  await expect(page.getByText('Fuori servizio')).toBeVisible();
  await page.context().close();
});
