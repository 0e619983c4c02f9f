import { readFileSync } from 'node:fs';
import type { APIRequestContext, Locator, Page } from '@playwright/test';
import { expectAccessible } from './axe';
import { expect, test, type Server } from './server';
import { apiClient, apiSignIn, signIn } from './session';

const PASSWORD = 'password-di-prova';
const WAREHOUSE = 'Magazzino prove';

test.beforeAll(({ server }) => {
  server.addUser('magda', PASSWORD, [
    'warehouse.stock.read',
    'warehouse.item.read',
    'warehouse.item.create',
    'warehouse.item.update',
    'warehouse.item.delete',
    'warehouse.movement.read',
    'warehouse.movement.create',
    'warehouse.location.read',
    'warehouse.location.create',
    'warehouse.location.update',
    'warehouse.location.delete',
    'warehouse.warehouse.read',
    'warehouse.warehouse.create',
    'warehouse.warehouse.update',
    'warehouse.warehouse.delete',
    'asset.um.read',
    'asset.um.create',
    'pdf.document.create',
  ]);
});

/** Magda's other session: the warehouse, its two locations and the unit the tests start from. */
async function setUp(request: APIRequestContext, server: Server) {
  const token = await apiSignIn(request, server, 'magda', PASSWORD);
  const { post, get } = apiClient(request, server, token);
  const warehouses = await get<Array<{ id: number; name: string }>>('/warehouse/warehouses');
  const warehouse =
    warehouses.find((w) => w.name === WAREHOUSE) ??
    (await post<{ id: number }>('/warehouse/warehouses', {
      name: WAREHOUSE,
      warehouse_role: 'STORAGE',
      description: '',
      is_active: true,
    }));
  const locations = await get<Array<{ coordinates: string }>>(
    `/warehouse/locations?warehouse_id=${warehouse.id}`,
  );
  for (const aisle of ['A', 'B']) {
    if (locations.some((l) => l.coordinates === `${aisle}-01`)) continue;
    await post('/warehouse/locations', {
      warehouse_id: warehouse.id,
      aisle,
      bin: '01',
      level: '',
      barcode: '',
      notes: '',
      allow_mixed: false,
    });
  }
  const units = await get<Array<{ symbol: string }>>('/asset/ums?q=pz');
  if (!units.some((u) => u.symbol === 'pz'))
    await post('/asset/ums', { symbol: 'pz', text: 'Pezzi' });
  return { warehouseId: warehouse.id, post };
}

async function openWarehouse(page: Page, server: Server) {
  await signIn(page, server, 'magda', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Magazzino' })
    .click();
  await expect(page.getByRole('tab', { name: 'Giacenze' })).toHaveAttribute(
    'aria-selected',
    'true',
  );
}

async function openTab(page: Page, tab: string): Promise<Locator> {
  await page.getByRole('tab', { name: tab, exact: true }).click();
  return page.getByRole('tabpanel', { name: tab, exact: true });
}

/** Registers what the open dialog holds and returns the movement's number from the message. */
async function register(page: Page, dialog: Locator) {
  await dialog.getByRole('button', { name: 'Registra' }).click();
  await expect(dialog).toBeHidden();
  const message = page.getByText(/^Movimento MOV-\S+ registrato\.$/);
  await expect(message).toBeVisible();
  return message;
}

test('an item is created, received, transferred, refused an oversized issue, given a default location and printed', async ({
  page,
  request,
  server,
}) => {
  await setUp(request, server);
  await openWarehouse(page, server);

  // Created without a code: the server makes one from the manufacturer.
  const items = await openTab(page, 'Articoli');
  await items.getByTitle('Nuovo articolo').click();
  const form = items.getByRole('form', { name: 'Nuovo articolo' });
  await form.getByLabel('Nome *').fill('Cuscinetto di prova');
  await form.getByLabel('Magazzino *').selectOption({ label: WAREHOUSE });
  await form.getByLabel('Unità di misura').selectOption({ label: 'pz' });
  await form.getByLabel('Produttore').fill('SKF');
  await form.getByLabel('Costo unitario').fill('4,5');
  await form.getByRole('button', { name: 'Crea' }).click();
  await expect(items.getByText('Articolo Cuscinetto di prova creato.')).toBeVisible();
  const detail = items.getByRole('article', { name: 'Cuscinetto di prova' });
  const code = (await detail.getByText(/^ITM_SKF-GEN_\d{5}$/).textContent())!;
  await expect(detail).toContainText('costo 4,50 €');

  // Received into A-01.
  await detail.getByRole('button', { name: 'Carico' }).click();
  let dialog = page.getByRole('dialog', { name: `Carico — ${code}` });
  await dialog.getByLabel('Quantità').fill('10');
  await dialog.getByLabel('Ubicazione di carico').selectOption({ label: 'A-01 (libera)' });
  await register(page, dialog);
  await expect(detail.locator('.item-figure__total')).toHaveText('10 pz');

  // Four of them move to B-01 from the stock view.
  const stock = await openTab(page, 'Giacenze');
  await stock.getByLabel('Cerca').fill(code);
  const rowAt = (coordinates: string) =>
    stock
      .getByRole('row')
      .filter({ has: page.getByRole('cell', { name: coordinates, exact: true }) });
  await rowAt('A-01').getByRole('button', { name: 'Trasferisci' }).click();
  dialog = page.getByRole('dialog', { name: `Trasferimento — ${code}` });
  await dialog.getByLabel('Quantità').fill('4');
  // Inside one warehouse a destination is needed, and the source is not among them.
  const destination = dialog.getByLabel('Ubicazione destinazione *');
  await expect(destination.getByRole('option', { name: /^A-01/ })).toHaveCount(0);
  await expect(dialog.getByRole('button', { name: 'Registra' })).toBeDisabled();
  await destination.selectOption({ label: 'B-01 (libera)' });
  await register(page, dialog);
  await expect(rowAt('A-01').getByRole('cell', { name: '6', exact: true })).toBeVisible();
  await expect(rowAt('B-01').getByRole('cell', { name: '4', exact: true })).toBeVisible();

  // More than B-01 holds: the server refuses, the dialog stays with its message.
  await rowAt('B-01').getByRole('button', { name: 'Scarica' }).click();
  dialog = page.getByRole('dialog', { name: `Scarico — ${code}` });
  await dialog.getByLabel('Quantità').fill('20');
  await dialog.getByRole('button', { name: 'Registra' }).click();
  await expect(dialog.getByRole('alert')).toContainText('Giacenza insufficiente: disponibili 4');
  await dialog.getByRole('button', { name: 'Annulla' }).click();
  await expect(rowAt('B-01').getByRole('cell', { name: '4', exact: true })).toBeVisible();

  // B-01 becomes the default location.
  const again = await openTab(page, 'Articoli');
  await again.getByLabel('Cerca').fill(code);
  await again
    .getByRole('list', { name: 'Articoli' })
    .getByRole('button', { name: /Cuscinetto di prova/ })
    .click();
  const placements = again
    .getByRole('article', { name: 'Cuscinetto di prova' })
    .getByRole('tabpanel', { name: 'Giacenze (2)' });
  const placement = (coordinates: string) =>
    placements
      .getByRole('row')
      .filter({ has: page.getByRole('cell', { name: coordinates, exact: true }) });
  await expect(placement('A-01')).toContainText('predefinita');
  await placement('B-01').getByRole('button', { name: 'Predefinita' }).click();
  await expect(again.getByText('Predefinita impostata.')).toBeVisible();
  await expect(placement('B-01').getByText('predefinita', { exact: true })).toBeVisible();
  await expect(placement('A-01').getByRole('button', { name: 'Predefinita' })).toBeVisible();

  // The item's PDF, under its code.
  const downloading = page.waitForEvent('download');
  await again.getByRole('button', { name: 'PDF' }).click();
  const download = await downloading;
  expect(download.suggestedFilename()).toBe(`${code}.pdf`);
  expect(
    readFileSync((await download.path())!)
      .subarray(0, 4)
      .toString(),
  ).toBe('%PDF');
});

test('a price typed the Italian way is stored as its number, an unreadable one is refused under its field', async ({
  page,
  request,
  server,
}) => {
  await setUp(request, server);
  await openWarehouse(page, server);
  const sent: string[] = [];
  page.on('request', (r) => {
    if (r.method() === 'POST' && r.url().endsWith('/api/warehouse/items')) sent.push(r.url());
  });

  const items = await openTab(page, 'Articoli');
  await items.getByTitle('Nuovo articolo').click();
  const form = items.getByRole('form', { name: 'Nuovo articolo' });
  await form.getByLabel('Nome *').fill('Rondella prezzo virgola');
  await form.getByLabel('Magazzino *').selectOption({ label: WAREHOUSE });
  const cost = form.getByLabel('Costo unitario');
  await cost.fill('4,2,0');
  await form.getByRole('button', { name: 'Crea' }).click();
  await expect(form.getByRole('alert')).toHaveText(
    'Numero non leggibile: scrivi ad esempio 4,20 o 1.234,56.',
  );
  await expect(cost).toHaveAttribute('aria-invalid', 'true');
  expect(sent).toHaveLength(0);

  await cost.fill('4,20');
  await expect(form.getByRole('alert')).toBeHidden();
  await form.getByRole('button', { name: 'Crea' }).click();
  await expect(items.getByText('Articolo Rondella prezzo virgola creato.')).toBeVisible();
  expect(sent).toHaveLength(1);

  const token = await apiSignIn(request, server, 'magda', PASSWORD);
  const { get } = apiClient(request, server, token);
  const found = await get<Array<{ name: string; unit_cost: string | number }>>(
    `/warehouse/items?q=${encodeURIComponent('Rondella prezzo virgola')}`,
  );
  const stored = found.find((i) => i.name === 'Rondella prezzo virgola');
  expect(Number(stored?.unit_cost)).toBe(4.2);
});

test('every warehouse tab, a new location and the movement dialog pass the accessibility rules', async ({
  page,
  request,
  server,
}) => {
  await setUp(request, server);
  await openWarehouse(page, server);
  for (const tab of ['Giacenze', 'Articoli', 'Movimenti', 'Magazzini', 'Categorie']) {
    const panel = await openTab(page, tab);
    await expect(panel.getByText('Caricamento…')).toHaveCount(0);
    await expectAccessible(page);
  }

  const movements = await openTab(page, 'Movimenti');
  await movements.getByRole('button', { name: 'Movimento' }).click();
  const dialog = page.getByRole('dialog', { name: 'Nuovo movimento' });
  await dialog.getByLabel('Tipo').selectOption('TRANSFER');
  await expect(dialog.getByLabel('Ubicazione destinazione *')).toBeVisible();
  await expectAccessible(page);
  await dialog.getByRole('button', { name: 'Annulla' }).click();

  const locations = await openTab(page, 'Ubicazioni');
  await expect(locations.getByRole('button', { name: 'Nuova ubicazione' })).toBeDisabled();
  await locations.getByLabel('Magazzino').selectOption({ label: WAREHOUSE });
  await locations.getByRole('button', { name: 'Nuova ubicazione' }).click();
  const form = locations.getByRole('form', { name: 'Nuova ubicazione' });
  await form.getByLabel('Corsia').fill('C');
  await form.getByLabel('Scaffale').fill('02');
  await form.getByLabel('Accetta articoli diversi').check();
  await expectAccessible(page);
  await form.getByRole('button', { name: 'Crea' }).click();
  await expect(locations.getByText('Ubicazione creata.')).toBeVisible();
  const row = locations
    .getByRole('row')
    .filter({ has: page.getByRole('cell', { name: 'C-02', exact: true }) });
  await expect(row.getByRole('checkbox', { name: 'multi-articolo' })).toBeChecked();
  await expectAccessible(page);
});

test('a receipt posted by another session shows in the open item list by itself', async ({
  page,
  request,
  server,
}) => {
  const { warehouseId, post } = await setUp(request, server);
  const item = await post('/warehouse/items', {
    warehouse_id: warehouseId,
    name: 'Guarnizione viva',
    internal_code: 'E2E-LIVE-1',
    item_type: 'STOCK',
    expense_type: 'OPEX',
    unit_of_measure_id: null,
    category_id: null,
  });
  await openWarehouse(page, server);
  const items = await openTab(page, 'Articoli');
  await items.getByLabel('Cerca').fill('E2E-LIVE-1');
  const row = items
    .getByRole('list', { name: 'Articoli' })
    .getByRole('button', { name: /E2E-LIVE-1/ });
  await expect(row).toContainText('Guarnizione viva');
  await expect(row.locator('.item-list__stock')).toHaveText('0');

  await post('/warehouse/movements', {
    warehouse_id: warehouseId,
    item_id: item.id,
    movement_type: 'IN',
    quantity: '7',
    location_id: null,
    warehouse_location_id: null,
    destination_warehouse_id: null,
    destination_warehouse_location_id: null,
    reference_number: 'DDT 12',
    notes: '',
  });
  await expect(row.locator('.item-list__stock')).toHaveText('7');
});
