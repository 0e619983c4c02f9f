// In English the main screens show no Italian of their own: texts, tooltips and placeholders.
import type { Page } from '@playwright/test';
import { expect, test } from './server';
import { apiClient, apiSignIn, signIn } from './session';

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

async function expectNoItalian(page: Page, screen: string, words = ITALIAN) {
  const text = await shownTexts(page);
  const found = words.filter((word) =>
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
  server.addUser('oscar', PASSWORD, [
    'sales.quote.read',
    'sales.quote.create',
    'sales.quote.update',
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

// Words of a document's shared parts: status buttons and badge, header form, party, lines, totals
// and the server's labels (statuses, line types, rates, regimes) shown in them.
const DOCUMENT_ITALIAN = [
  'Segna',
  'Annulla',
  'Salva',
  'Bozza',
  'Righe',
  'Riga',
  'Aggiungi',
  'Descrizione',
  'Prezzo',
  'Sconto',
  'Imponibile',
  'Totale',
  'Manuale',
  'Articolo',
  'ordinaria',
  'Ordinario',
  'Ragione sociale',
  'Cliente',
  'Titolo',
  'manuale',
  'Storia',
];

test('in English a sales quote shows its status buttons, header form and lines in English', async ({
  page,
  request,
  server,
}) => {
  const { post } = apiClient(request, server, await apiSignIn(request, server, 'oscar', PASSWORD));
  const made = await post<{ quote: { id: number; quote_number: string } }>('/sales/quotes', {
    title: 'Pump spares',
    customer_name: 'Acme Ltd',
  });
  const quote = made.quote;
  await post(`/sales/quotes/${quote.id}/lines`, {
    line_type: 'MANUAL',
    description: 'Impeller',
    quantity: '2',
    unit_price: '50',
    discount_type: 'PERCENTAGE',
    discount_value: '0',
    vat_rate: '22',
  });

  await signIn(page, server, 'oscar', PASSWORD);
  await page.getByRole('combobox', { name: "Lingua dell'interfaccia" }).selectOption('en');
  await page.getByRole('navigation').first().getByRole('button', { name: 'Sales' }).click();
  await page.getByRole('button', { name: new RegExp(quote.quote_number) }).click();
  const detail = page.getByRole('article', { name: quote.quote_number });
  await expect(detail.getByRole('button', { name: 'Mark as sent' })).toBeVisible();
  await expect(detail.getByRole('heading', { name: /Pump spares/ })).toContainText('Draft');
  const lines = detail.getByRole('form', { name: 'New line' });
  await expect(lines.getByLabel('Type', { exact: true })).toContainText('Manual');
  await expect(lines.getByLabel('Description *')).toBeVisible();
  await expect(detail).toContainText(/Taxable\s*\D*100\.00/);
  await expectNoItalian(page, 'quote lines', DOCUMENT_ITALIAN);

  await detail.getByRole('tab', { name: 'Data' }).click();
  const header = detail.getByRole('form', { name: 'Data' });
  await expect(header.getByLabel('Company name *')).toHaveValue('Acme Ltd');
  await expect(header.getByLabel('VAT regime')).toContainText('Standard');
  await expect(header.getByRole('button', { name: 'Save' })).toBeVisible();
  await expectNoItalian(page, 'quote header', DOCUMENT_ITALIAN);
});
