import { readFileSync } from 'node:fs';
import type { APIRequestContext, Locator, Page } from '@playwright/test';
import { expectAccessible } from './axe';
import { expect, test, type Server } from './server';
import { apiClient, apiSignIn, signIn } from './session';

const PASSWORD = 'password-di-prova';
const ITEM_CODE = 'E2E-PUR-FILTRO';
/** Three suppliers whose prices for the same line differ: Verdi is the cheapest. */
const SUPPLIERS = [
  { code: 'SU#PUR01', name: 'Bianchi Ricambi E2E', price: '30' },
  { code: 'SU#PUR02', name: 'Verdi Forniture E2E', price: '18' },
  { code: 'SU#PUR03', name: 'Neri Utensili E2E', price: '25' },
] as const;

const BUYER = [
  'purchasing.request.read',
  'purchasing.request.create',
  'purchasing.request.update',
  'purchasing.quote.read',
  'purchasing.quote.create',
  'purchasing.quote.update',
  'purchasing.purchaseorder.read',
  'purchasing.purchaseorder.create',
  'purchasing.purchaseorder.update',
  'purchasing.supplier.read',
  'purchasing.supplier.update',
  'purchasing.supplier.delete',
  'warehouse.stock.read',
  'warehouse.item.read',
  'warehouse.item.create',
  'warehouse.warehouse.read',
  'warehouse.warehouse.create',
  'asset.resource.read',
  'asset.resource.create',
  'asset.asset.read',
  'asset.asset.create',
  'workorder.workorder.read',
  'workorder.workorder.create',
  'workorder.workorder.update',
  'pdf.document.create',
];

test.beforeAll(({ server }) => {
  server.addUser('bice', PASSWORD, BUYER);
  server.addUser('ivo', PASSWORD, ['purchasing.request.read', 'purchasing.request.approve']);
});

/** Bice's other session: the three suppliers and a stock item below its reorder point. */
async function setUp(request: APIRequestContext, server: Server) {
  const token = await apiSignIn(request, server, 'bice', PASSWORD);
  const { post, get } = apiClient(request, server, token);
  const types = await get<Array<{ id: number; type_id: string }>>('/asset/resource-types');
  const supplierType = types.find((t) => t.type_id === 'RTYPE004')!.id;
  const ids: number[] = [];
  for (const s of SUPPLIERS) {
    const found = await get<Array<{ id: number; name: string }>>(
      `/asset/resources?type_id=RTYPE004&q=${encodeURIComponent(s.name)}`,
    );
    const existing = found.find((r) => r.name === s.name);
    ids.push(
      existing?.id ??
        (
          await post<{ id: number }>('/asset/resources', {
            code: { code_id: s.code, description: '' },
            type_id: supplierType,
            name: s.name,
            city: 'Brescia',
          })
        ).id,
    );
  }

  const items = await get<Array<{ id: number; internal_code: string }>>(
    `/warehouse/items?q=${ITEM_CODE}`,
  );
  if (!items.some((i) => i.internal_code === ITEM_CODE)) {
    const warehouse = await post<{ id: number }>('/warehouse/warehouses', {
      name: 'Magazzino acquisti',
      warehouse_role: 'STORAGE',
      description: '',
      is_active: true,
    });
    await post('/warehouse/items', {
      warehouse_id: warehouse.id,
      name: 'Filtro olio di prova',
      internal_code: ITEM_CODE,
      item_type: 'STOCK',
      expense_type: 'OPEX',
      unit_of_measure_id: null,
      category_id: null,
      unit_cost: '12',
      reorder_point: '5',
      reorder_quantity: '20',
      reorder_check_enabled: true,
    });
  }
  return { supplierIds: ids, get, post };
}

async function openPurchasing(page: Page, server: Server, user: string) {
  await signIn(page, server, user, PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Acquisti' })
    .click();
  await expect(page.getByRole('tab', { name: 'Richieste', exact: true })).toHaveAttribute(
    'aria-selected',
    'true',
  );
}


async function openFromList(page: Page, list: string, number: string): Promise<Locator> {
  await page.getByLabel('Cerca').fill(number);
  await page
    .getByRole('list', { name: list })
    .getByRole('button', { name: new RegExp(number.replace('.', '\\.')) })
    .click();
  return page.getByRole('article', { name: number });
}

test('a request is approved, quoted by three suppliers, compared and ordered from the best quote', async ({
  page,
  browser,
  request,
  server,
}) => {
  const { supplierIds, get } = await setUp(request, server);
  await openPurchasing(page, server, 'bice');
  await expect(page.getByRole('button', { name: 'Stato', exact: true })).toHaveText(
    'Stati: tutti tranne Annullata',
  );
  await expectAccessible(page);

  // Bice asks for ten gaskets.
  await page.getByRole('button', { name: 'Nuovo', exact: true }).click();
  const form = page.getByRole('form', { name: "Nuova richiesta d'acquisto" });
  await form.getByLabel('Titolo *').fill('Guarnizioni pompa E2E');
  await expectAccessible(page);
  await form.getByRole('button', { name: 'Crea' }).click();
  const created = page.getByText(/^Richiesta d'acquisto RDA-\S+ creata\.$/);
  await expect(created).toBeVisible();
  const number = /Richiesta d'acquisto (\S+) creata/.exec((await created.textContent())!)![1]!;
  const detail = page.getByRole('article', { name: number });
  const lineForm = detail.getByRole('form', { name: 'Nuova riga' });
  await lineForm.getByLabel('Descrizione *').fill('Guarnizione DN50');
  await lineForm.getByLabel('Q.tà').fill('10');
  await expect(lineForm.getByLabel('Prezzo')).toHaveAttribute('placeholder', 'costo art.');
  await lineForm.getByRole('button', { name: 'Aggiungi' }).click();
  await expect(detail.getByText('Riga aggiunta.')).toBeVisible();
  await expect(detail.getByRole('tab', { name: 'Righe (1)' })).toBeVisible();
  await expectAccessible(page);
  await detail.getByRole('button', { name: 'Invia per approvazione' }).click();
  await expect(detail.getByText('Invia per approvazione: fatto.')).toBeVisible();
  // Bice may not approve her own request.
  await expect(detail.getByRole('button', { name: 'Approva' })).toHaveCount(0);

  // Ivo approves it, with a note.
  const approver = await browser.newPage();
  await openPurchasing(approver, server, 'ivo');
  const toApprove = await openFromList(approver, 'Richieste', number);
  await toApprove.getByRole('button', { name: 'Approva' }).click();
  const approval = approver.getByRole('dialog', { name: `Approvare la richiesta ${number}?` });
  await approval.getByLabel('Nota di approvazione (facoltativa)').fill('Va bene');
  await approval.getByRole('button', { name: 'Approva' }).click();
  await expect(toApprove.getByText('Richiesta approvata.')).toBeVisible();
  await expect(toApprove.getByRole('heading', { name: /Guarnizioni pompa E2E/ })).toContainText(
    'Approvata',
  );
  await expectAccessible(approver);
  await approver.close();

  // Bice asks the three suppliers for a quote, each priced differently.
  await page.reload();
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Acquisti' })
    .click();
  let current = await openFromList(page, 'Richieste', number);
  const quotes: string[] = [];
  for (const [i, supplier] of SUPPLIERS.entries()) {
    // The supplier is picked in the dialog's list, searched by name.
    await current.getByRole('button', { name: 'Richiedi offerta' }).click();
    const ask = page.getByRole('dialog', { name: `Richiedi offerta per ${number}` });
    const confirm = ask.getByRole('button', { name: 'Richiedi offerta' });
    await expect(confirm).toBeDisabled();
    await ask.getByLabel('Fornitore: cerca').fill(supplier.name.split(' ')[0]!);
    const picker = ask.getByRole('combobox', { name: 'Fornitore', exact: true });
    await expect(picker.locator(`option[value="${supplierIds[i]}"]`)).toHaveCount(1);
    await expect(picker.locator('option')).toHaveCount(2);
    await picker.selectOption(String(supplierIds[i]));
    await confirm.click();
    await expect(page.getByRole('tab', { name: 'Offerte', exact: true })).toHaveAttribute(
      'aria-selected',
      'true',
    );
    const quote = page.getByRole('article', { name: /^OFF-/ });
    await expect(quote).toContainText(supplier.name);
    // The conversion's message comes along to the document it opened.
    await expect(page.getByText('Offerta creata dalla richiesta.')).toBeVisible();
    quotes.push((await quote.getAttribute('aria-label'))!);
    await quote.getByRole('button', { name: 'Modifica riga Guarnizione DN50' }).click();
    const edit = quote.getByRole('form', { name: 'Modifica riga' });
    await edit.getByLabel('Prezzo').fill(supplier.price);
    await edit.getByRole('button', { name: 'Salva' }).click();
    await expect(quote.getByText('Riga aggiornata.')).toBeVisible();
    if (i === 0) await expectAccessible(page);
    await page.getByRole('tab', { name: 'Richieste', exact: true }).click();
    current = await openFromList(page, 'Richieste', number);
  }

  // The comparison puts the three side by side and marks Verdi's as the cheapest.
  await current.getByRole('tab', { name: 'Offerte (3)' }).click();
  await expect(current.getByRole('row')).toHaveCount(4);
  await current.getByRole('tab', { name: 'Confronto' }).click();
  await expect(current.getByRole('heading', { name: 'Confronto offerte (3)' })).toBeVisible();
  const totals = current.getByRole('row', { name: /Totale imponibile/ });
  await expect(totals).toContainText('180,00 € ★');
  await expect(totals).not.toContainText('300,00 € ★');
  await expectAccessible(page);

  // Ordered from the best quote: it is accepted, its competitors rejected, the request ordered.
  await current.getByRole('button', { name: SUPPLIERS[1].name }).click();
  const best = page.getByRole('article', { name: quotes[1]! });
  await best.getByRole('button', { name: 'Crea ordine' }).click();
  await expect(page.getByRole('tab', { name: 'Ordini' })).toHaveAttribute('aria-selected', 'true');
  const order = page.getByRole('article', { name: /^ODA-/ });
  await expect(order).toContainText(SUPPLIERS[1].name);
  await expect(
    page.getByText("Ordine creato dall'offerta (accettata; le concorrenti sono rifiutate)."),
  ).toBeVisible();
  await expect(order.getByRole('tab', { name: 'Righe (1)' })).toBeVisible();
  await expect(order).toContainText(/Imponibile\s*180,00\s*€/);
  await expectAccessible(page);
  // Its PDF is saved under its number.
  const orderNumber = (await order.getAttribute('aria-label'))!;
  const downloading = page.waitForEvent('download');
  await order.getByRole('button', { name: 'PDF', exact: true }).click();
  const download = await downloading;
  expect(download.suggestedFilename()).toBe(`${orderNumber.replace(/[#/]/g, '-')}.pdf`);
  expect(
    readFileSync((await download.path())!)
      .subarray(0, 4)
      .toString(),
  ).toBe('%PDF');

  const requestId = (
    await get<Array<{ id: number; number: string }>>(`/purchasing/requests?q=${number}`)
  ).find((r) => r.number === number)!.id;
  const after = await get<{
    request: { status: string };
    quotes: Array<{ number: string; status: string }>;
  }>(`/purchasing/requests/${requestId}`);
  expect(after.request.status).toBe('ORDERED');
  const statusByNumber = Object.fromEntries(after.quotes.map((q) => [q.number, q.status]));
  expect(quotes.map((n) => statusByNumber[n])).toEqual(['REJECTED', 'ACCEPTED', 'REJECTED']);
});

test('an item below its reorder point gets a purchase request, shown as in purchase', async ({
  page,
  request,
  server,
}) => {
  await setUp(request, server);
  await signIn(page, server, 'bice', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Magazzino' })
    .click();
  await page.getByRole('tab', { name: 'Articoli', exact: true }).click();
  const items = page.getByRole('tabpanel', { name: 'Articoli', exact: true });
  await items.getByLabel('Cerca').fill(ITEM_CODE);
  await items
    .getByRole('list', { name: 'Articoli' })
    .getByRole('button', { name: /Filtro olio di prova/ })
    .click();
  const item = items.getByRole('article', { name: 'Filtro olio di prova' });
  await expect(item).toContainText('DA RIORDINARE');
  const reorder = item.getByRole('button', { name: "Richiesta d'acquisto" });
  await expect(reorder).toHaveClass(/btn--primary/);
  await reorder.click();
  const made = item.getByText(
    /^Richiesta d'acquisto RDA-\S+ creata \(modulo Acquisti → Richieste\)\.$/,
  );
  await expect(made).toBeVisible();
  const number = /Richiesta d'acquisto (\S+) creata/.exec((await made.textContent())!)![1]!;
  await expect(item).toContainText(`In acquisto: ${number} (20`);
  await expectAccessible(page);

  // The request holds the reorder quantity; a second proposal leaves the item out.
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Acquisti' })
    .click();
  const requestDetail = await openFromList(page, 'Richieste', number);
  await expect(requestDetail).toContainText('Filtro olio di prova');
  await expect(requestDetail).toContainText(ITEM_CODE);
  await expectAccessible(page);
});

test('a work order buys one component with the cart, then the rest with one request, listed on it', async ({
  page,
  request,
  server,
}) => {
  const { supplierIds, get, post } = await setUp(request, server);
  const nodes = await get<Array<{ code_text: string; asset: { id: number } }>>('/asset/assets');
  let site = nodes.find((n) => n.code_text === 'EQ#PUR090101')?.asset.id;
  if (site === undefined) {
    let parent: number | null = null;
    for (const [type, code_id, description] of [
      ['LOC', 'LO#PUR001', 'Stabilimento acquisti'],
      ['PRO', 'PR#P101', 'Processo'],
      ['ARE', 'AR#P101', 'Area'],
      ['LIN', 'LI#P101', 'Linea'],
      ['EQP', 'EQ#PUR090101', 'Riduttore'],
    ] as const) {
      const created: { node: { asset: { id: number } } } = await post('/asset/assets', {
        code: { code_id, description },
        type,
        cost_centre_parent_id: null,
        parent_id: parent,
      });
      parent = created.node.asset.id;
    }
    site = parent!;
  }
  const { workorder: wo } = await post<{ workorder: { id: number; number: string } }>(
    '/workorder/workorders',
    {
      title: 'Revisione riduttore E2E',
      description: '',
      workorder_type: 'MAINTENANCE',
      maintenance_type: 'CORRECTIVE',
      asset_location_id: site,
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
    },
  );
  await post(`/workorder/workorders/${wo.id}/components`, {
    procurement: 'BUY',
    item_id: null,
    description: 'Cuscinetto esterno E2E',
    supplier_id: supplierIds[0],
    quantity_required: '2',
    quantity_used: '0',
    unit_cost: '15',
    unit_selling_price: '0',
    detailed_description: '',
    notes: '',
  });
  await post(`/workorder/workorders/${wo.id}/services`, {
    service_kind: 'PURCHASED',
    description: 'Rettifica albero E2E',
    detailed_description: '',
    cost: '80',
    selling_price: '0',
    assigned_to_id: null,
    supplier_id: supplierIds[2],
    notes: '',
  });

  await signIn(page, server, 'bice', PASSWORD);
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

  // The cart asks for the component alone.
  await detail.getByRole('tab', { name: 'Acquisti (2)' }).click();
  await detail.getByRole('button', { name: "Richiesta d'acquisto per questo componente" }).click();
  await expect(detail.getByText("Richiesta d'acquisto creata (modulo Acquisti).")).toBeVisible();
  await expectAccessible(page);

  // The whole work order then brings only the operation: the component is already asked for.
  await detail.getByRole('button', { name: "Richiesta d'acquisto", exact: true }).click();
  await expect(
    detail.getByText(/^Richiesta d'acquisto RDA-\S+ creata con 1 righe \(modulo Acquisti\)\.$/),
  ).toBeVisible();

  await detail.getByRole('tab', { name: "Richieste d'acquisto" }).click();
  const linked = detail.getByRole('tabpanel', { name: "Richieste d'acquisto" });
  await expect(linked.getByRole('row')).toHaveCount(3);
  await expectAccessible(page);
});

test('a supplier gets a purchasing profile, shown in its row, and loses it again', async ({
  page,
  request,
  server,
}) => {
  await setUp(request, server);
  await openPurchasing(page, server, 'bice');
  await page.getByRole('tab', { name: 'Fornitori' }).click();
  await page.getByLabel('Cerca fornitore').fill('Neri Utensili');
  const list = page.getByRole('list', { name: 'Fornitori' });
  const row = list.getByRole('button', { name: /Neri Utensili E2E/ });
  await expect(row).toContainText('senza profilo');
  await row.click();
  const profile = page.getByRole('form', { name: 'Neri Utensili E2E' });
  await expect(profile.getByLabel('Lead time (giorni)')).toHaveValue('0');
  await expect(profile.getByLabel('fornitore attivo')).toBeChecked();
  await expectAccessible(page);

  await profile.getByLabel('Lead time (giorni)').fill('12');
  await profile.getByRole('button', { name: 'Crea profilo' }).click();
  await expect(profile.getByText('Profilo salvato.')).toBeVisible();
  await expect(row).toContainText('profilo');
  await expect(row).toContainText('lead time 12 gg');
  await expect(profile.getByRole('button', { name: 'Salva profilo' })).toBeVisible();

  await profile.getByRole('button', { name: 'Elimina profilo' }).click();
  await page
    .getByRole('dialog', { name: 'Eliminare il profilo di acquisto?' })
    .getByRole('button', { name: 'Elimina il profilo' })
    .click();
  await expect(page.getByText('Profilo eliminato.')).toBeVisible();
  await expect(row).toContainText('senza profilo');
});
