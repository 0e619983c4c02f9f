import { expectAccessible } from './axe';
import { expect, test } from './server';
import { apiSignIn, signIn } from './session';

const PASSWORD = 'password-di-prova';

test.beforeAll(({ server }) => {
  server.addUser('aurelio', PASSWORD, ['audit.log.read']);
  server.addUser('berta', PASSWORD, []);
  server.addUser('carlo', PASSWORD, []);
});

test('filters the audit log by user and opens one event', async ({ page, request, server }) => {
  // Two other people sign in: the log holds both.
  await apiSignIn(request, server, 'berta', PASSWORD);
  await apiSignIn(request, server, 'carlo', PASSWORD);
  await signIn(page, server, 'aurelio', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Registro modifiche' })
    .click();
  const tab = page.getByRole('tabpanel', { name: 'Eventi' });
  const rows = tab.getByRole('table').first().locator('tbody tr');
  await expect(rows.filter({ hasText: 'carlo' }).first()).toBeVisible();

  await tab.getByLabel('Cerca (oggetto, riferimento, utente)').fill('berta');
  await expect(rows.filter({ hasText: 'carlo' })).toHaveCount(0);
  await expect(rows.filter({ hasText: 'berta' }).first()).toBeVisible();
  const shown = await rows.count();
  await expect(rows.filter({ hasText: 'berta' })).toHaveCount(shown);
  await expect(tab.getByText(`${shown} eventi`)).toBeVisible();
  await expect(tab.getByRole('button', { name: 'Pagina successiva' })).toBeDisabled();

  await rows.first().getByRole('button').click();
  const detail = page.getByRole('complementary', { name: /^Evento #\d+$/ });
  await expect(detail).toContainText('berta');
  await expectAccessible(page);
  await detail.getByRole('button', { name: 'Chiudi' }).click();
  await expect(detail).toHaveCount(0);

  await page.getByRole('tab', { name: 'Attività utente' }).click();
  await expect(
    page.getByText('Scegli un utente per vedere cosa ha fatto nel periodo.'),
  ).toBeVisible();
  await expectAccessible(page);
  await page.getByRole('tab', { name: 'Sessioni e accessi' }).click();
  const sessions = page.getByRole('tabpanel', { name: 'Sessioni e accessi' });
  await expect(sessions.getByText(/\d+ sessioni attive/)).toBeVisible();
  await expectAccessible(page);
});
