// The demo company's people at work through the screens, with the rights the demo gives them.
import { expect, startServer, test, type Server } from './server';
import { signIn } from './session';

const PASSWORD = 'giornata-di-magazzino';

let demo: { server: Server; stop: () => Promise<void> };

test.beforeAll(async () => {
  demo = await startServer(['--demo']);
  demo.server.resetPassword('l.ferrari', PASSWORD);
});

test.afterAll(async () => {
  await demo?.stop();
});

test('the demo storekeeper records a goods receipt and reads it in words', async ({ page }) => {
  await signIn(page, demo.server, 'l.ferrari', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Magazzino' })
    .click();
  await page.getByRole('tab', { name: 'Movimenti', exact: true }).click();
  const movements = page.getByRole('tabpanel', { name: 'Movimenti', exact: true });
  await movements.getByRole('button', { name: 'Movimento' }).click();

  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('Tipo').selectOption({ label: 'Carico' });
  await dialog.getByLabel('Magazzino', { exact: true }).selectOption({ label: 'Magazzino centrale' });
  await dialog.getByLabel('Articolo: cerca').fill('Olio idraulico');
  const item = dialog.getByRole('combobox', { name: 'Articolo', exact: true });
  const oil = item.getByRole('option', { name: /Olio idraulico HLP 46/ });
  await expect(oil).toHaveCount(1);
  await item.selectOption((await oil.getAttribute('value'))!);
  await dialog.getByLabel('Quantità').fill('12');
  await dialog.getByLabel('Riferimento').fill('DDT 4471');
  await dialog.getByRole('button', { name: 'Registra' }).click();
  await expect(dialog).toBeHidden();
  await expect(page.getByText(/^Movimento MOV-\S+ registrato\.$/)).toBeVisible();

  // The list names the type and the origin in words, never by their codes.
  const row = movements.getByRole('row').filter({ hasText: 'DDT 4471' });
  await expect(row).toContainText('Carico');
  await expect(row).toContainText('Manuale');
  await expect(row).toContainText('Olio idraulico HLP 46');
  await expect(row).not.toContainText('MANUAL');
  await expect(row).not.toContainText(/\bIN\b/);
});
