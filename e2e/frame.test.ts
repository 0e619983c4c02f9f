import { expect, test } from './server';
import { expectAccessible } from './axe';
import { connect, signIn, submitSignIn } from './session';
import { simulateShell } from './shell';

const PASSWORD = 'password-di-prova';
const OFFLINE =
  'Connessione al server assente: i dati mostrati potrebbero non essere aggiornati e le modifiche non vengono salvate.';

test.beforeAll(({ server }) => {
  // The PDF composer is a sidebar entry whose screen is not built yet.
  server.addUser('lucia', PASSWORD, ['pdf.document.create']);
  server.addUser('vera', PASSWORD, ['asset.asset.read']);
});

test('a user with one permission sees Home and Componi PDF only, in the sidebar and the palette', async ({
  page,
  server,
}) => {
  await signIn(page, server, 'lucia', PASSWORD);
  const nav = page.getByRole('navigation', { name: 'Moduli' });
  // The composer is offered before it is built, and marked so.
  await expect(nav.getByRole('button')).toHaveText(['Home', 'Componi PDFnon ancora disponibile']);
  await expect(nav.getByText('Generale')).toBeVisible();
  await expect(nav.getByText('Moduli', { exact: true })).toHaveCount(0);
  await expect(page.getByText('Terminale: —')).toBeVisible();

  await page.keyboard.press('Control+K');
  await expect(page.getByRole('listbox').getByRole('option')).toHaveText([
    'Vai aHome',
    'Vai aComponi PDF',
    'AzioniTema scuro',
    'AzioniEnglish',
    'AzioniCambia password',
    'AzioniEsci',
  ]);
});

test('a module not built yet says so calmly; account security opens over it', async ({
  page,
  server,
}) => {
  await signIn(page, server, 'lucia', PASSWORD);
  await expectAccessible(page);
  // Home links to it as well; both lead to the same calm note.
  await page.getByRole('region', { name: 'Accesso rapido' }).getByRole('button', { name: 'Componi PDF' }).click();
  const main = page.getByRole('main');
  await expect(main.getByRole('heading', { level: 1 })).toHaveText('Componi PDF');
  await expect(
    page.getByRole('navigation', { name: 'Moduli' }).getByRole('button', { name: 'Componi PDF' }),
  ).toHaveAttribute('aria-current', 'page');
  await expect(main.getByText('Questa sezione non è ancora disponibile.')).toBeVisible();
  await expectAccessible(page);

  await page.getByTitle("Sicurezza dell'account: password, app di autenticazione, sessioni").click();
  const dialog = page.getByRole('dialog', { name: "Sicurezza dell'account" });
  await expect(dialog.getByRole('heading', { name: 'Sessioni aperte' })).toBeVisible();
  await expectAccessible(page);
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
});

test('the palette switches screens and theme; Escape closes it', async ({ page, server }) => {
  await signIn(page, server, 'lucia', PASSWORD);
  const search = page.getByPlaceholder('Vai a… / Esegui…');
  const composer = page.getByRole('navigation').getByRole('button', { name: 'Componi PDF' });

  await page.keyboard.press('Control+K');
  await expect(search).toBeFocused();
  await search.fill('comp');
  await search.press('Enter');
  await expect(search).toHaveCount(0);
  await expect(composer).toHaveAttribute('aria-current', 'page');

  await page.getByTitle('Palette comandi (Ctrl+K)').click();
  await search.fill('tema');
  await expect(page.getByRole('listbox').getByRole('option')).toHaveText(['AzioniTema scuro']);
  await search.press('Enter');
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'dark');

  await page.keyboard.press('Control+k');
  await search.press('Escape');
  await expect(search).toHaveCount(0);
});

test('theme and language survive a reload', async ({ page, server }) => {
  await signIn(page, server, 'lucia', PASSWORD);
  await page.getByTitle('Tema').click();
  await page.getByTitle("Lingua dell'interfaccia").selectOption('en');
  await expect(page.getByRole('button', { name: 'Sign out' })).toBeVisible();

  await page.reload();
  await expect(page.getByTestId('signed-in-user')).toHaveText('lucia');
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'dark');
  await expect(page.locator('html')).toHaveAttribute('lang', 'en');
  await expect(page.getByTitle('Interface language')).toHaveValue('en');
  await expect(page.getByRole('navigation').getByRole('button')).toHaveText([
    'Home',
    'Compose PDFnot available yet',
  ]);
  const stored = await page.evaluate(() => [
    JSON.parse(localStorage.getItem('keldra-session') ?? 'null').state.theme,
    localStorage.getItem('keldra-lang'),
  ]);
  expect(stored).toEqual(['dark', '{"state":{"lang":"en"},"version":0}']);
});

test('the connection banner: a failed health call at start, then "offline" and "online"', async ({
  page,
  server,
}) => {
  await connect(page, server);
  await page.route('**/api/health', (route) => route.abort());
  await submitSignIn(page, 'lucia', PASSWORD);
  await expect(page.getByRole('alert')).toHaveText(OFFLINE);
  // Only the browser's "online" clears it.
  await page.context().setOffline(true);
  await page.context().setOffline(false);
  await expect(page.getByRole('alert')).toHaveCount(0);

  await page.context().setOffline(true);
  await expect(page.getByRole('alert')).toHaveText(OFFLINE);
  await page.context().setOffline(false);
  await expect(page.getByRole('alert')).toHaveCount(0);
});

test('the update banner shows inside the shell when the server offers another version, never in a plain browser', async ({
  browser,
  page,
  request,
  server,
}) => {
  server.setSetting('client_update.version', '1.0.8');
  server.setSetting('client_update.notes', 'Stampa più veloce');
  server.setSetting(
    'client_update.platforms',
    '{"linux-x86_64":{"url":"https://downloads.example/keldra-1.0.8.tar.gz"},"linux-aarch64":{"url":"https://downloads.example/arm.tar.gz"}}',
  );
  try {
    await expect
      .poll(
        async () =>
          (
            (await (await request.get('/api/client/update')).json()) as {
              version: string;
            }
          ).version,
      )
      .toBe('1.0.8');

    await connect(page, server);
    const asked = page.waitForResponse((r) => r.url().endsWith('/api/client/update'));
    await submitSignIn(page, 'vera', PASSWORD);
    expect((await asked).status()).toBe(200);
    await expect(page.getByTestId('signed-in-user')).toHaveText('vera');
    await expect(page.getByTestId('update-banner')).toHaveCount(0);

    const shell = await browser.newContext({ baseURL: server.url });
    await simulateShell(shell, { client_version: { result: '1.0.7' } });
    const inShell = await shell.newPage();
    await signIn(inShell, server, 'vera', PASSWORD);
    const banner = inShell.getByTestId('update-banner');
    await expect(banner).toHaveText(
      'È disponibile la versione 1.0.8 del client: Stampa più veloce. Scarica',
    );
    await expect(banner.getByRole('link', { name: 'Scarica' })).toHaveAttribute(
      'href',
      'https://downloads.example/keldra-1.0.8.tar.gz',
    );
    await shell.close();
  } finally {
    server.setSetting('client_update.version', '1.0.7');
    server.setSetting('client_update.notes', '');
    server.setSetting('client_update.platforms', '{}');
  }
});
