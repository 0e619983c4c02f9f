import { readFileSync } from 'node:fs';
import type { APIRequestContext, Locator, Page } from '@playwright/test';
import { expectAccessible } from './axe';
import { expect, test, type Server } from './server';
import { apiClient, apiSignIn, signIn } from './session';

const PASSWORD = 'password-di-prova';
const ITEM_CODE = 'E2E-SAL-GIRANTE';
const EQUIPMENT = 'EQ#SAL090101';

test.beforeAll(({ server }) => {
  server.addUser('sara', PASSWORD, [
    'sales.quote.read',
    'sales.quote.create',
    'sales.quote.update',
    'sales.quote.delete',
    'sales.salesorder.read',
    'sales.salesorder.create',
    'sales.salesorder.update',
    'sales.salesorder.delete',
    'workorder.workorder.read',
    'workorder.workorder.create',
    'workorder.workorder.update',
    'asset.asset.read',
    'asset.asset.create',
    'asset.resource.read',
    'warehouse.stock.read',
    'warehouse.item.read',
    'warehouse.item.create',
    'warehouse.movement.read',
    'warehouse.movement.create',
    'warehouse.warehouse.read',
    'warehouse.warehouse.create',
    'pdf.document.create',
  ]);
});

/**
 * Sara's other session: an item with ten in stock, and a work order on a pump with one produced
 * component and one rendered operation.
 */
async function setUp(request: APIRequestContext, server: Server) {
  const token = await apiSignIn(request, server, 'sara', PASSWORD);
  const { post, get } = apiClient(request, server, token);

  const items = await get<Array<{ id: number; internal_code: string }>>(
    `/warehouse/items?q=${ITEM_CODE}`,
  );
  let itemId = items.find((i) => i.internal_code === ITEM_CODE)?.id;
  let warehouseId: number;
  if (itemId === undefined) {
    const warehouse = await post<{ id: number }>('/warehouse/warehouses', {
      name: 'Magazzino vendite',
      warehouse_role: 'STORAGE',
      description: '',
      is_active: true,
    });
    warehouseId = warehouse.id;
    const item = await post<{ id: number }>('/warehouse/items', {
      warehouse_id: warehouse.id,
      name: 'Girante di prova',
      internal_code: ITEM_CODE,
      item_type: 'STOCK',
      expense_type: 'OPEX',
      unit_of_measure_id: null,
      category_id: null,
      unit_cost: '20',
    });
    await post('/warehouse/movements', {
      warehouse_id: warehouse.id,
      item_id: item.id,
      movement_type: 'IN',
      quantity: '10',
      location_id: null,
      warehouse_location_id: null,
      destination_warehouse_id: null,
      destination_warehouse_location_id: null,
      reference_number: 'DDT vendite',
      notes: '',
    });
    itemId = item.id;
  } else {
    const warehouses = await get<Array<{ id: number; name: string }>>('/warehouse/warehouses');
    warehouseId = warehouses.find((w) => w.name === 'Magazzino vendite')!.id;
  }

  const nodes = await get<Array<{ code_text: string; asset: { id: number } }>>('/asset/assets');
  let equipment = nodes.find((n) => n.code_text === EQUIPMENT)?.asset.id;
  if (equipment === undefined) {
    let parent: number | null = null;
    for (const [type, code_id, description] of [
      ['LOC', 'LO#SAL001', 'Stabilimento vendite'],
      ['PRO', 'PR#S101', 'Processo'],
      ['ARE', 'AR#S101', 'Area'],
      ['LIN', 'LI#S101', 'Linea'],
      ['EQP', EQUIPMENT, 'Pompa venduta'],
    ] as const) {
      const created: { node: { asset: { id: number } } } = await post('/asset/assets', {
        code: { code_id, description },
        type,
        cost_centre_parent_id: null,
        parent_id: parent,
      });
      parent = created.node.asset.id;
    }
    equipment = parent!;
  }

  const id = itemId;
  return {
    warehouseId,
    stock: async () =>
      Number(
        (await get<{ item: { total_stock: number | string } }>(`/warehouse/items/${id}`)).item
          .total_stock,
      ),
    /** A new work order with a component to sell and an operation rendered. */
    workOrder: async (title: string) => {
      const { workorder } = await post<{
        workorder: { id: number; number: string };
      }>('/workorder/workorders', {
        title,
        description: '',
        workorder_type: 'MAINTENANCE',
        maintenance_type: 'CORRECTIVE',
        asset_location_id: equipment,
        wbs: '',
        planned_start_date: null,
        planned_end_date: null,
        planned_downtime: null,
        priority: 'MEDIUM',
        requested_by_id: null,
        request_notes: '',
        stock_movements_enabled: false,
        contract_id: null,
        parent_workorder_id: null,
      });
      await post(`/workorder/workorders/${workorder.id}/components`, {
        procurement: 'PRODUCE',
        item_id: null,
        description: 'Telaio saldato',
        supplier_id: null,
        quantity_required: '2',
        quantity_used: '0',
        unit_cost: '30',
        unit_selling_price: '75',
        detailed_description: '',
        notes: '',
      });
      await post(`/workorder/workorders/${workorder.id}/services`, {
        service_kind: 'RENDERED',
        description: 'Collaudo in sito',
        detailed_description: '',
        cost: '50',
        selling_price: '120',
        assigned_to_id: null,
        supplier_id: null,
        notes: '',
      });
      return workorder;
    },
  };
}

async function openSales(page: Page, server: Server) {
  await signIn(page, server, 'sara', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Vendite' })
    .click();
  await expect(page.getByRole('tab', { name: 'Preventivi' })).toHaveAttribute(
    'aria-selected',
    'true',
  );
}

/** Fills the open line form and adds the line. */
async function addLine(
  detail: Locator,
  line: {
    description: string;
    quantity?: string;
    price?: string;
    discount?: string;
  },
) {
  const form = detail.getByRole('form', { name: 'Nuova riga' });
  await form.getByLabel('Descrizione *').fill(line.description);
  if (line.quantity) await form.getByLabel('Q.tà').fill(line.quantity);
  if (line.price) await form.getByLabel('Prezzo').fill(line.price);
  if (line.discount) await form.getByLabel('Sconto', { exact: true }).fill(line.discount);
  await form.getByRole('button', { name: 'Aggiungi' }).click();
  await expect(detail.getByText('Riga aggiunta.')).toBeVisible();
  await expect(form.getByLabel('Descrizione *')).toHaveValue('');
}

test('a quote of three lines and a text line is sent, revised, accepted into an order that unloads stock once', async ({
  page,
  request,
  server,
}) => {
  const { stock, warehouseId } = await setUp(request, server);
  const before = await stock();
  await openSales(page, server);
  await expect(page.getByRole('button', { name: 'Stato', exact: true })).toHaveText(
    'Stati: tutti tranne Annullato',
  );
  await expectAccessible(page);

  // A new quote for a customer typed by hand.
  await page.getByRole('button', { name: 'Nuovo', exact: true }).click();
  const form = page.getByRole('form', { name: 'Nuovo preventivo' });
  await form.getByLabel('Titolo *').fill('Ricambi pompa E2E');
  await form.getByLabel('Ragione sociale *').fill('Officine Rossi E2E');
  await form.getByRole('button', { name: '30 gg' }).click();
  await expectAccessible(page);
  await form.getByRole('button', { name: 'Crea' }).click();
  const created = page.getByText(/^Preventivo QT-\S+ creato\.$/);
  await expect(created).toBeVisible();
  const number = /Preventivo (\S+) creato/.exec((await created.textContent())!)![1]!;
  let detail = page.getByRole('article', { name: number });
  await expect(detail.getByRole('heading', { name: /Ricambi pompa E2E/ })).toContainText('Bozza');

  // Two impellers from the warehouse, labour with a discount, a transfer and a text line.
  const search = detail.getByLabel('Cerca in magazzino');
  await search.fill(ITEM_CODE);
  await detail.getByLabel('Risultati della ricerca').selectOption({
    label: `Magazzino · ${ITEM_CODE} Girante di prova (giac. ${before})`,
  });
  await expect(detail.getByText(/^Collegato a articolo di magazzino #\d+\./)).toBeVisible();
  await addLine(detail, {
    description: 'Girante di prova',
    quantity: '2',
    price: '50',
  });
  await addLine(detail, {
    description: 'Manodopera',
    quantity: '3',
    price: '40',
    discount: '10',
  });
  await addLine(detail, {
    description: 'Trasferta',
    quantity: '1',
    price: '80',
  });
  const lineForm = detail.getByRole('form', { name: 'Nuova riga' });
  await lineForm.getByLabel('Tipo', { exact: true }).selectOption({ label: 'Descrizione' });
  await expect(lineForm.getByLabel('Q.tà')).toHaveCount(0);
  await addLine(detail, { description: 'Consegna entro fine mese' });
  await expect(detail.getByRole('tab', { name: 'Righe (4)' })).toBeVisible();
  // 100 + 108 + 80 taxable at 22%.
  await expect(detail).toContainText(
    /Imponibile\s*288,00\s*€\s*IVA\s*63,36\s*€\s*Totale\s*351,36\s*€/,
  );
  await expectAccessible(page);

  // Sent, then revised: the revision copies every line and stays a draft.
  await detail.getByRole('button', { name: 'Segna inviato' }).click();
  await expect(detail.getByText('Segna inviato: fatto.')).toBeVisible();
  await expect(detail.getByRole('heading', { name: /Ricambi pompa E2E/ })).toContainText('Inviato');
  await detail.getByRole('button', { name: 'Nuova revisione' }).click();
  // The new revision opens, with the message of what made it.
  detail = page.getByRole('article', { name: `${number}/R1` });
  await expect(page.getByText('Nuova revisione creata.')).toBeVisible();
  await expect(detail).toContainText(`revisione 1 di ${number}`);
  await expectAccessible(page);
  await expect(detail.getByRole('tab', { name: 'Righe (4)' })).toBeVisible();
  await expect(detail).toContainText(/Totale\s*351,36\s*€/);
  // Its PDF is saved under its number, the slash turned into a hyphen.
  const downloading = page.waitForEvent('download');
  await detail.getByRole('button', { name: 'PDF', exact: true }).click();
  const download = await downloading;
  expect(download.suggestedFilename()).toBe(`${number}-R1.pdf`);
  expect(
    readFileSync((await download.path())!)
      .subarray(0, 4)
      .toString(),
  ).toBe('%PDF');
  // Only the latest revision is listed.
  const quotes = page.getByRole('list', { name: 'Preventivi' });
  await expect(quotes.getByRole('button', { name: new RegExp(`${number}/R1`) })).toBeVisible();
  const first = quotes.getByRole('button', {
    name: new RegExp(`^${number.replace('.', '\\.')}(?!/)`),
  });
  await expect(first).toHaveCount(0);
  await page.getByLabel('ultime revisioni').uncheck();
  await expect(first).toBeVisible();
  await page.getByLabel('ultime revisioni').check();
  await expect(first).toHaveCount(0);

  // Sent and accepted into an order, which opens in its own tab.
  await detail.getByRole('button', { name: 'Segna inviato' }).click();
  await expect(detail.getByText('Segna inviato: fatto.')).toBeVisible();
  await detail.getByRole('button', { name: 'Crea ordine' }).click();
  await expect(page.getByRole('tab', { name: 'Ordini' })).toHaveAttribute('aria-selected', 'true');
  const order = page.getByRole('article', { name: /^OV-/ });
  await expect(page.getByText('Ordine creato.', { exact: true })).toBeVisible();
  await expect(order.getByRole('heading', { name: /Ricambi pompa E2E/ })).toContainText('Bozza');
  await expect(order.getByRole('tab', { name: 'Righe (4)' })).toBeVisible();
  await expect(order).toContainText(/Totale\s*351,36\s*€/);
  await expectAccessible(page);

  // Confirmed and completed, unloading the item lines from the warehouse.
  await order.getByRole('button', { name: 'Conferma' }).click();
  await expect(order.getByText('Conferma: fatto.')).toBeVisible();
  // Completing asks whether to unload, then from which warehouse, picked in its list.
  const completeUnloading = async () => {
    await order.getByRole('button', { name: 'Completa' }).click();
    await page
      .getByRole('dialog', { name: 'Scaricare dal magazzino?' })
      .getByRole('button', { name: 'Scarica', exact: true })
      .click();
    const pick = page.getByRole('dialog', { name: 'Magazzino di prelievo' });
    await pick.getByLabel('Magazzino: cerca').fill('vendite');
    const warehouse = pick.getByRole('combobox', { name: 'Magazzino', exact: true });
    await expect(warehouse.locator(`option[value="${warehouseId}"]`)).toHaveCount(1);
    await warehouse.selectOption(String(warehouseId));
    await pick.getByRole('button', { name: 'Completa e scarica' }).click();
  };
  await completeUnloading();
  await expect(order.getByText('Completa: fatto.')).toBeVisible();
  await expect(order.getByRole('heading', { name: /Ricambi pompa E2E/ })).toContainText(
    'Completato',
  );
  expect(await stock()).toBe(before - 2);

  // Reopened and completed again: the stock moves once.
  await order.getByRole('button', { name: 'Riapri' }).click();
  await expect(order.getByText('Riapri: fatto.')).toBeVisible();
  await completeUnloading();
  await expect(order.getByText('Completa: fatto.')).toBeVisible();
  expect(await stock()).toBe(before - 2);

  // Blocked with a note.
  await order.getByRole('button', { name: '+ Bloccato' }).click();
  const dialog = page.getByRole('dialog', { name: 'Stato aggiunto: Bloccato' });
  await dialog.getByLabel('Nota').fill('Attesa pagamento');
  await expectAccessible(page);
  await dialog.getByRole('button', { name: 'Imposta Bloccato' }).click();
  await expect(order.getByText('Stato aggiunto salvato.')).toBeVisible();
  await expect(order.getByRole('button', { name: '✓ Bloccato' })).toHaveAttribute(
    'title',
    'Attesa pagamento',
  );

  // The warehouse shows the drop.
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Magazzino' })
    .click();
  await page.getByRole('tab', { name: 'Articoli', exact: true }).click();
  const items = page.getByRole('tabpanel', { name: 'Articoli', exact: true });
  await items.getByLabel('Cerca').fill(ITEM_CODE);
  await items
    .getByRole('list', { name: 'Articoli' })
    .getByRole('button', { name: /Girante di prova/ })
    .click();
  await expect(
    items.getByRole('article', { name: 'Girante di prova' }).locator('.item-figure__total'),
  ).toHaveText(new RegExp(`^${before - 2}\\b`));
});

test('a work order becomes a quote with its lines, listed among its sales documents', async ({
  page,
  request,
  server,
}) => {
  const { workOrder } = await setUp(request, server);
  const wo = await workOrder('Revisione telaio E2E');
  await signIn(page, server, 'sara', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'WorkOrder' })
    .click();
  await page.getByLabel('Cerca').fill(wo.number);
  await page
    .getByRole('list', { name: 'WorkOrder' })
    .getByRole('button', { name: new RegExp(wo.number) })
    .click();
  const detail = page.getByRole('article', { name: wo.number });
  await detail.getByRole('button', { name: 'Crea preventivo' }).click();
  const created = detail.getByText(/^Preventivo QT-\S+ creato dal WorkOrder \(modulo Vendite\)\.$/);
  await expect(created).toBeVisible();
  const number = /Preventivo (\S+) creato/.exec((await created.textContent())!)![1]!;

  await detail.getByRole('tab', { name: 'Preventivi e fatture' }).click();
  const linked = detail.getByRole('region', { name: 'Preventivi' });
  await expect(linked.getByRole('heading', { name: 'Preventivi (1)' })).toBeVisible();
  await expect(linked.getByRole('row').filter({ hasText: number })).toContainText(
    'Revisione telaio E2E',
  );
  await expectAccessible(page);

  // The number opens the quote in the sales screen: the component and the operation as lines.
  await linked.getByRole('button', { name: number }).click();
  await expect(page.getByRole('tab', { name: 'Preventivi' })).toHaveAttribute(
    'aria-selected',
    'true',
  );
  const quote = page.getByRole('article', { name: number });
  await expect(quote.getByRole('tab', { name: 'Righe (2)' })).toBeVisible();
  await expect(quote).toContainText('Telaio saldato');
  await expect(quote).toContainText('Collaudo in sito');
  // 2 × 75 + 120.
  await expect(quote).toContainText(/Imponibile\s*270,00\s*€/);

  // Its files and its history.
  await quote.getByRole('tab', { name: 'Documenti' }).click();
  await expect(quote.getByRole('tabpanel', { name: 'Documenti' })).not.toContainText(
    'Caricamento…',
  );
  await expectAccessible(page);
  await quote.getByRole('tab', { name: 'Storia' }).click();
  const history = quote.getByRole('tabpanel', { name: 'Storia' });
  await expect(history.getByRole('row').nth(1)).toBeVisible();
  await expectAccessible(page);
  await quote.getByRole('tab', { name: 'Righe (2)' }).click();

  // Offered again, the work order's lines show as already there and add nothing.
  await quote.getByRole('button', { name: 'Da WorkOrder…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Righe da WorkOrder' });
  const block = dialog.getByRole('region', { name: wo.number });
  await expect(block.getByText('già inserito')).toHaveCount(2);
  await expect(dialog.getByRole('button', { name: 'Aggiungi 0 righe' })).toBeDisabled();
  await expectAccessible(page);
  await dialog.getByRole('button', { name: 'Annulla' }).click();
  await expect(dialog).toBeHidden();
});
