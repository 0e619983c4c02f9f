import { expectAccessible } from './axe';
import { expect, test } from './server';
import { apiSignIn, signIn } from './session';
import { currentStep, totp } from './totp';

const PASSWORD = 'password-di-prova';
// Every code of the server's catalogue, read before the tests.
let catalogueCodes: string[] = [];

test.beforeAll(async ({ server }) => {
  // The manager holds every right of the catalogue, so any profile is his to hand out.
  server.addUser('lettore', PASSWORD, ['users.permission.read']);
  const login = await fetch(`${server.url}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      username: 'lettore',
      password: PASSWORD,
      otp: '',
      terminal_id: 'E2E',
    }),
  });
  const { token } = (await login.json()) as { token: string };
  const catalog = await fetch(`${server.url}/api/kuvo/catalog`, {
    headers: { Authorization: `Bearer ${token}` },
  });
  const { permissions } = (await catalog.json()) as {
    permissions: Array<{ code: string }>;
  };
  catalogueCodes = permissions.map((p) => p.code);
  server.addUser('gestore', PASSWORD, catalogueCodes);
  server.addUser('pietro', PASSWORD, []);
});

test('a user made with a profile sees only that, and deactivation ends their session', async ({
  page,
  browser,
  server,
}) => {
  await signIn(page, server, 'gestore', PASSWORD);
  await page.getByRole('button', { name: 'Utenti e permessi' }).click();
  const users = page.getByRole('list', { name: 'Utenti' });
  await expect(users.getByText('lettore')).toBeVisible();
  await expectAccessible(page);

  await page.getByRole('button', { name: 'Nuovo' }).click();
  await page.getByLabel('Username *').fill('ornella');
  await page.getByLabel('Password iniziale * (min 8)').fill('magazzino-2024');
  await page.getByLabel('Nome', { exact: true }).fill('Ornella');
  await page.getByLabel('Profilo iniziale').selectOption('magazzino');
  await expectAccessible(page);
  await page.getByRole('button', { name: 'Crea utente' }).click();
  await expect(page.getByText('Utente ornella creato.')).toBeVisible();
  await expect(page.getByRole('heading', { level: 2, name: 'ornella' })).toBeVisible();
  await expect(page.getByTitle('warehouse.item.create')).toBeChecked();
  await expect(page.getByTitle('sales.settings.update')).not.toBeChecked();
  // One box per code of the catalogue, whatever its action.
  const grid = page.locator('table.permission-grid');
  await expect(grid.getByRole('checkbox')).toHaveCount(catalogueCodes.length);
  await expect(grid.getByTitle('timesheet.punch.manage')).toBeEnabled();
  await expectAccessible(page);

  // Ornella signs in elsewhere and finds the warehouse, but no sales and no user management.
  const elsewhere = await browser.newContext();
  const ornella = await elsewhere.newPage();
  await signIn(ornella, server, 'ornella', 'magazzino-2024');
  const nav = ornella.getByRole('navigation', { name: 'Moduli' });
  await expect(nav.getByRole('button', { name: 'Magazzino' })).toBeVisible();
  await expect(nav.getByRole('button', { name: 'Vendite' })).toHaveCount(0);
  await expect(nav.getByRole('button', { name: 'Utenti e permessi' })).toHaveCount(0);

  // Opened again, her detail shows the session she just began.
  await users.getByText('ornella', { exact: true }).click();
  await expect(page.getByRole('button', { name: 'Chiudi tutte' })).toBeVisible();
  await page.getByRole('button', { name: 'Disattiva' }).click();
  await expect(page.getByText('Utente disattivato.')).toBeVisible();
  await expect(page.getByText('disattivato', { exact: true })).toBeVisible();

  // Her session ends with it: the server closes her event stream at its next check of the session
  // (the keep-alive interval, 20 s by default) and her window falls back to the sign-in view.
  await expect(ornella.getByRole('button', { name: 'Accedi' })).toBeVisible({ timeout: 30_000 });
  await elsewhere.close();
});

test('one changes one password and enrols, then disables, an authenticator', async ({
  page,
  request,
  server,
}) => {
  await apiSignIn(request, server, 'pietro', PASSWORD);
  await signIn(page, server, 'pietro', PASSWORD);
  await page
    .getByTitle("Sicurezza dell'account: password, app di autenticazione, sessioni")
    .click();
  const dialog = page.getByRole('dialog', { name: "Sicurezza dell'account" });
  const sessions = dialog.getByRole('region', { name: 'Sessioni aperte' });
  await expect(sessions.getByRole('button', { name: 'Chiudi tutte le altre' })).toBeVisible();
  await expectAccessible(page);

  await dialog.getByLabel('Password attuale').fill(PASSWORD);
  await dialog.getByLabel('Nuova password (min 8)').fill('nuova-password-2024');
  await dialog.getByLabel('Conferma').fill('nuova-password-2024');
  await dialog.getByRole('button', { name: 'Cambia password' }).click();
  await expect(
    dialog.getByText('Password aggiornata: le altre sessioni sono state chiuse.'),
  ).toBeVisible();
  await apiSignIn(request, server, 'pietro', 'nuova-password-2024');

  const app = dialog.getByRole('region', { name: 'App di autenticazione' });
  await app.getByRole('button', { name: 'Configura' }).click();
  // The session alone is not enough: the password comes first.
  await app.getByLabel('Password attuale').fill('sbagliata-davvero');
  await app.getByRole('button', { name: 'Continua' }).click();
  await expect(app.getByText('La password attuale non è corretta.')).toBeVisible();
  await app.getByLabel('Password attuale').fill('nuova-password-2024');
  await app.getByRole('button', { name: 'Continua' }).click();
  const secret = (await app.getByTestId('totp-secret').innerText()).replace(/\s/g, '');
  const enrolStep = currentStep();
  await app.getByLabel('Codice di 6 cifre').fill(totp(secret, enrolStep));
  await app.getByRole('button', { name: 'Attiva' }).click();
  await expect(app.getByRole('region', { name: 'Codici di recupero' })).toBeVisible();
  await expectAccessible(page);
  await app.getByRole('button', { name: 'Ho salvato i codici' }).click();
  await expect(app.getByText(/Codici di recupero rimasti: 10\./)).toBeVisible();

  await app.getByRole('button', { name: 'Disattiva' }).click();
  await app.getByLabel('Password', { exact: true }).fill('nuova-password-2024');
  // A code is accepted once: take the step after the enrolment's.
  await app
    .getByLabel("Codice dell'app")
    .fill(totp(secret, Math.max(currentStep(), enrolStep + 1)));
  await expectAccessible(page);
  await app.getByRole('button', { name: 'Disattiva' }).click();
  await expect(app.getByText('App di autenticazione disattivata.')).toBeVisible();
  await expect(app.getByText("Non attiva: all'accesso basta la password.")).toBeVisible();
});
