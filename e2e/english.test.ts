// In English the main screens show no Italian of their own: texts, tooltips and placeholders.
import type { Page } from '@playwright/test';
import { expect, test } from './server';
import { signIn } from './session';

const PASSWORD = 'password-di-prova';

// Words of the interface's own texts on these screens; the empty database brings none of its own.
const ITALIAN = [
  'Nuovo',
  'Aggiorna',
  'Esporta',
  'Importa',
  'Cerca',
  'Stato',
  'Descrizione',
  'Priorità',
  'Filtri',
  'Caricamento',
  'Magazzino',
  'Articoli',
  'Giacenze',
  'Nessun',
  'Tutti',
  'Accesso rapido',
  'Attività',
  'righe',
];

/** What the screen says: its text and the tooltips, labels and placeholders of its elements. */
async function shownTexts(page: Page): Promise<string> {
  return page.evaluate(() => {
    const attributes = [...document.querySelectorAll('[title], [aria-label], [placeholder]')].map(
      (el) =>
        ['title', 'aria-label', 'placeholder'].map((name) => el.getAttribute(name) ?? '').join(' '),
    );
    return [document.body.innerText, ...attributes].join('\n');
  });
}

async function expectNoItalian(page: Page, screen: string) {
  const text = await shownTexts(page);
  const found = ITALIAN.filter((word) =>
    new RegExp(`(^|[^\\p{L}])${word}([^\\p{L}]|$)`, 'u').test(text),
  );
  expect(found, `${screen}:\n${text}`).toEqual([]);
}

test.beforeAll(({ server }) => {
  server.addUser('elena', PASSWORD, [
    'workorder.workorder.read',
    'workorder.workorder.create',
    'warehouse.item.read',
    'warehouse.item.create',
    'warehouse.stock.read',
  ]);
});

test('in English the home, the work-order list and the item list show no Italian', async ({
  page,
  server,
}) => {
  await signIn(page, server, 'elena', PASSWORD);
  await page.getByRole('combobox', { name: "Lingua dell'interfaccia" }).selectOption('en');

  await expect(page.getByText('Quick access')).toBeVisible();
  await expect(page.getByText('Recent activity', { exact: true })).toBeVisible();
  await expectNoItalian(page, 'home');

  const sidebar = page.getByRole('navigation').first();
  await sidebar.getByRole('button', { name: 'WorkOrder' }).click();
  await expect(page.getByPlaceholder('Search number, title, asset…')).toBeVisible();
  await expect(page.getByText('No WorkOrder.')).toBeVisible();
  await expectNoItalian(page, 'work orders');

  await sidebar.getByRole('button', { name: 'Warehouse' }).click();
  await page.getByRole('tab', { name: 'Items' }).click();
  await expect(page.getByPlaceholder('Search name, code, part number…')).toBeVisible();
  await expect(page.getByText('No item.', { exact: true })).toBeVisible();
  await expectNoItalian(page, 'items');
});
