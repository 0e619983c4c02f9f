import type { Page } from '@playwright/test';
import { ADMIN_PASSWORD, expect, test } from './server';
import { connect, submitSignIn } from './session';
import { currentStep, totp } from './totp';

const NETWORK = "Server non raggiungibile: verificare l'indirizzo e la connessione.";

function storedSession(page: Page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('keldra-session') ?? 'null'));
}

test.beforeAll(({ server }) => {
  server.addUser('mario', 'password-di-mario', ['asset.um.read']);
});

test('first start: defaults, terminal settings open, the built files in place', async ({
  page,
  request,
  server,
}) => {
  await page.goto('/');
  await expect(page).toHaveTitle('Keldra');
  // The served interface offers its own origin, whatever address it was reached on.
  await expect(page.getByLabel('Indirizzo del server')).toHaveValue(server.url);
  await expect(page.getByTestId('health-ok')).toBeVisible();
  await expect(page.getByLabel('Nome del terminale')).toHaveValue('');
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'light');
  await expect(page.getByLabel('Utente')).toBeFocused();

  for (const path of [
    '/branding/favicon.png',
    '/branding/logo-orizzontale.png',
    '/branding/logo-verticale.png',
    '/branding/marchio-av.png',
    '/fonts/PlusJakartaSans-latin.woff2',
    '/fonts/PlusJakartaSans-latin-ext.woff2',
  ]) {
    expect((await request.get(path)).status(), path).toBe(200);
  }
  const fonts = await page.evaluate(async () => {
    await document.fonts.ready;
    return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family);
  });
  expect(fonts).toContain('Plus Jakarta Sans');
});

test('a new PC signs in on the address it opened, without typing it', async ({ page, server }) => {
  const other = server.url.replace('127.0.0.1', 'localhost');
  await page.goto(`${other}/`);
  await expect(page.getByLabel('Indirizzo del server')).toHaveValue(other);
  await submitSignIn(page, 'mario', 'password-di-mario');
  await expect(page.getByTestId('signed-in-user')).toHaveText('mario');
  expect((await storedSession(page)).state.serverUrl).toBe(other);
});

test('the health line follows the address; an unreachable one shows a red box', async ({
  page,
  server,
}) => {
  await page.goto('/');
  const address = page.getByLabel('Indirizzo del server');
  await address.fill(`  ${server.url}/API// `);
  await expect(page.getByTestId('health-ok')).toHaveText(/^Server raggiungibile — versione \S+$/);
  await expect(page.getByTestId('health-error')).toHaveCount(0);

  await address.fill('http://127.0.0.1:1');
  await expect(page.getByTestId('health-error')).toHaveText(NETWORK);
  await expect(page.getByTestId('health-ok')).toHaveCount(0);

  await address.fill(server.url);
  await expect(page.getByTestId('health-ok')).toBeVisible();
  await expect(page.getByTestId('health-error')).toHaveCount(0);
});

test("a wrong password shows the server's message", async ({ page, server }) => {
  await connect(page, server);
  await submitSignIn(page, 'mario', 'non-e-questa');
  await expect(page.getByTestId('sign-in-error')).toHaveText('Nome utente o password non validi.');
  await expect(page.getByLabel('Indirizzo del server')).toHaveValue(server.url);
});

test('a user signs in and out; the session is stored in its exact shape', async ({
  page,
  server,
}) => {
  await connect(page, server);
  await page.getByLabel('Nome del terminale').fill('banco-1');
  await submitSignIn(page, 'mario', 'password-di-mario');
  await expect(page.getByTestId('signed-in-user')).toHaveText('mario');

  const stored = await storedSession(page);
  expect(Object.keys(stored)).toEqual(['state', 'version']);
  expect(stored.version).toBe(0);
  expect(Object.keys(stored.state)).toEqual([
    'serverUrl',
    'terminalId',
    'token',
    'expiresAt',
    'theme',
  ]);
  expect(stored.state).toMatchObject({
    serverUrl: server.url,
    terminalId: 'BANCO-1',
    theme: 'light',
  });
  expect(stored.state.token).toEqual(expect.any(String));

  await page.getByRole('button', { name: 'Esci' }).click();
  await expect(page.getByRole('button', { name: 'Accedi' })).toBeVisible();
  expect((await storedSession(page)).state).toMatchObject({
    token: null,
    terminalId: 'BANCO-1',
  });
});

test('administrator: enrolment, recovery codes, restore, sign-out, code at the next sign-in', async ({
  page,
  server,
}) => {
  await connect(page, server);
  await submitSignIn(page, 'admin', ADMIN_PASSWORD);

  await expect(
    page.getByRole('heading', { name: "Configura l'app di autenticazione" }),
  ).toBeVisible();
  const secret = (await page.getByTestId('totp-secret').innerText()).replace(/\s/g, '');
  expect(secret).toMatch(/^[A-Z2-7]{32}$/);
  const enrolStep = currentStep();
  await page.getByLabel('Codice di 6 cifre').fill(totp(secret, enrolStep));
  await page.getByRole('button', { name: 'Attiva' }).click();

  await expect(
    page.getByText(
      "App di autenticazione attivata: d'ora in poi all'accesso ti verrà chiesto il codice.",
    ),
  ).toBeVisible();
  await expect(
    page.getByRole('region', { name: 'Codici di recupero' }).getByRole('listitem'),
  ).toHaveCount(10);
  await page.getByRole('button', { name: 'Ho salvato i codici' }).click();
  await expect(page.getByTestId('signed-in-user')).toHaveText('admin');

  // A reload restores the session from the stored token; the note shows while /auth/me runs.
  let release: () => void = () => undefined;
  const held = new Promise<void>((r) => (release = r));
  await page.route('**/api/auth/me', async (route) => {
    await held;
    await route.continue();
  });
  await page.reload();
  await expect(page.getByText('Ripristino della sessione…')).toBeVisible();
  release();
  await expect(page.getByTestId('signed-in-user')).toHaveText('admin');
  await expect(page.getByLabel('Password', { exact: true })).toHaveCount(0);
  await page.unroute('**/api/auth/me');

  await page.getByRole('button', { name: 'Esci' }).click();
  await expect(page.getByRole('button', { name: 'Accedi' })).toBeVisible();

  // A step is accepted once: the enrolment used enrolStep, so take the next one (within the
  // server's one step of drift) if the clock has not moved on yet.
  await submitSignIn(page, 'admin', ADMIN_PASSWORD);
  const code = page.getByLabel("Codice dell'app di autenticazione");
  await expect(code).toBeFocused();
  await expect(page.getByTestId('sign-in-error')).toHaveCount(0);
  await code.fill(totp(secret, Math.max(currentStep(), enrolStep + 1)));
  await page.getByRole('button', { name: 'Accedi' }).click();
  await expect(page.getByTestId('signed-in-user')).toHaveText('admin');
});

test('switching to English translates the view and is remembered', async ({ page }) => {
  await page.goto('/');
  await page.getByRole('button', { name: 'English' }).click();
  await expect(page.locator('html')).toHaveAttribute('lang', 'en');
  await expect(page.getByRole('button', { name: 'Sign in' })).toBeVisible();
  await expect(page.getByLabel('Server address')).toBeVisible();
  await expect(
    page.getByText('Shown in the audit log; identifies the default printer.'),
  ).toBeVisible();

  await page.reload();
  await expect(page.getByRole('button', { name: 'Sign in' })).toBeVisible();
  expect(await page.evaluate(() => localStorage.getItem('keldra-lang'))).toBe(
    '{"state":{"lang":"en"},"version":0}',
  );
});
