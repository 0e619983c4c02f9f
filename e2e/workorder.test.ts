import type { APIRequestContext, Locator, Page } from '@playwright/test';
import { expectAccessible } from './axe';
import { expect, test, type Server } from './server';
import { apiClient, apiSignIn, signIn } from './session';

const PASSWORD = 'password-di-prova';
const ITEM_CODE = 'E2E-WO-CINGHIA';
const EQUIPMENT = 'EQ#XCV090101';

test.beforeAll(({ server }) => {
  server.addUser('walter', PASSWORD, [
    'workorder.workorder.read',
    'workorder.workorder.create',
    'workorder.workorder.update',
    'workorder.workorder.delete',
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
  // The colleague who changes a work order while Walter has it open.
  server.addUser('wanda', PASSWORD, ['workorder.workorder.read', 'workorder.workorder.update']);
});

/**
 * Walter's other session: a functional location down to one pump, and a stocked item of ten.
 * Returns the item's id and a reader of its stock.
 */
async function setUp(request: APIRequestContext, server: Server) {
  const token = await apiSignIn(request, server, 'walter', PASSWORD);
  const { post, get } = apiClient(request, server, token);

  const nodes = await get<Array<{ code_text: string }>>('/asset/assets');
  if (!nodes.some((n) => n.code_text === EQUIPMENT)) {
    let parent: number | null = null;
    for (const [type, code_id, description] of [
      ['LOC', 'LO#WOE001', 'Stabilimento WorkOrder'],
      ['PRO', 'PR#W101', 'Processo'],
      ['ARE', 'AR#W101', 'Area'],
      ['LIN', 'LI#W101', 'Linea'],
      ['EQP', EQUIPMENT, 'Pompa di prova'],
    ] as const) {
      const created: { node: { asset: { id: number } } } = await post('/asset/assets', {
        code: { code_id, description },
        type,
        cost_centre_parent_id: null,
        parent_id: parent,
      });
      parent = created.node.asset.id;
    }
  }

  const items = await get<Array<{ id: number; internal_code: string }>>(
    `/warehouse/items?q=${ITEM_CODE}`,
  );
  let itemId = items.find((i) => i.internal_code === ITEM_CODE)?.id;
  if (itemId === undefined) {
    const warehouse = await post<{ id: number }>('/warehouse/warehouses', {
      name: 'Magazzino WorkOrder',
      warehouse_role: 'STORAGE',
      description: '',
      is_active: true,
    });
    const item = await post<{ id: number }>('/warehouse/items', {
      warehouse_id: warehouse.id,
      name: 'Cinghia di prova',
      internal_code: ITEM_CODE,
      item_type: 'STOCK',
      expense_type: 'OPEX',
      unit_of_measure_id: null,
      category_id: null,
      unit_cost: '4',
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
      reference_number: 'DDT WO',
      notes: '',
    });
    itemId = item.id;
  }
  const id = itemId;
  return {
    stock: async () =>
      Number(
        (await get<{ item: { total_stock: number | string } }>(`/warehouse/items/${id}`)).item
          .total_stock,
      ),
  };
}

async function openWorkOrders(page: Page, server: Server) {
  await signIn(page, server, 'walter', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'WorkOrder' })
    .click();
  await expect(page.getByRole('tab', { name: 'WorkOrder' })).toHaveAttribute(
    'aria-selected',
    'true',
  );
}

async function openTab(detail: Locator, name: RegExp | string): Promise<Locator> {
  await detail.getByRole('tab', { name }).click();
  return detail.getByRole('tabpanel');
}

test('a work order runs from creation to completion, moves stock once, is blocked, deleted and restored', async ({
  page,
  request,
  server,
}) => {
  const { stock } = await setUp(request, server);
  const before = await stock();
  await openWorkOrders(page, server);
  const list = page.getByRole('list', { name: 'WorkOrder' });
  await expect(page.getByRole('button', { name: 'Stato', exact: true })).toHaveText(
    'Stati: tutti tranne Completato',
  );
  await expectAccessible(page);

  // Created on the pump: maintenance offers equipment only.
  await page.getByTitle('Nuovo WorkOrder').click();
  const form = page.getByRole('form', { name: 'Nuovo WorkOrder' });
  await form.getByLabel('Titolo *').fill('Sostituzione cinghia');
  await form.getByLabel(/^Functional location/).click();
  const picker = form.getByRole('combobox', { name: /^Functional location/ });
  await picker.fill('LI#W101');
  await expect(form.getByText('Nessun asset per «LI#W101».')).toBeVisible();
  await picker.fill(EQUIPMENT);
  await picker.press('Enter');
  await expectAccessible(page);
  await form.getByRole('button', { name: 'Crea' }).click();
  const created = page.getByText(/^WorkOrder WO#\S+ creato\.$/);
  await expect(created).toBeVisible();
  const number = /WorkOrder (\S+) creato/.exec((await created.textContent())!)![1]!;
  const detail = page.getByRole('article', { name: number });
  await expect(detail.getByRole('heading', { name: /Sostituzione cinghia/ })).toContainText(
    'Bozza',
  );
  await expect(list.getByRole('button', { name: new RegExp(number) })).toBeVisible();
  await expectAccessible(page);

  // Three belts from stock.
  let tab = await openTab(detail, 'Acquisti (0)');
  await tab.getByRole('button', { name: 'Componente', exact: true }).click();
  let dialog = page.getByRole('dialog', { name: 'Nuovo componente — Acquisti' });
  await dialog.getByLabel('Articolo: cerca').fill(ITEM_CODE);
  await dialog
    .getByLabel('Articolo', { exact: true })
    .selectOption({ label: `${ITEM_CODE} Cinghia di prova` });
  await dialog.getByLabel('Quantità richiesta *').fill('3');
  await expectAccessible(page);
  await dialog.getByRole('button', { name: 'Aggiungi' }).click();
  await expect(dialog).toBeHidden();
  await expect(detail.getByText('Componente aggiunto.')).toBeVisible();
  const belt = tab.getByRole('row').filter({ hasText: ITEM_CODE });
  await expect(belt.getByRole('cell', { name: String(before), exact: true })).toBeVisible();

  // An hour of own labour.
  tab = await openTab(detail, 'Vendite (0)');
  await tab.getByRole('button', { name: 'Operazione', exact: true }).click();
  dialog = page.getByRole('dialog', { name: 'Nuova operazione — Vendite' });
  await dialog.getByLabel('Descrizione *').fill('Smontaggio e rimontaggio');
  await dialog.getByLabel('Costo', { exact: true }).fill('40');
  await expectAccessible(page);
  await dialog.getByRole('button', { name: 'Aggiungi' }).click();
  await expect(detail.getByText('Operazione aggiunta.')).toBeVisible();
  await expect(tab.getByRole('row').filter({ hasText: 'Smontaggio' })).toContainText('In attesa');
  await expect(detail.getByRole('tab', { name: 'Vendite (1)' })).toBeVisible();

  // Through the life cycle; completion issues the three belts.
  for (const [button, done] of [
    ['Pianifica', 'Pianifica: fatto.'],
    ['Avvia esecuzione', 'Avvia esecuzione: fatto.'],
    ['Completa', 'Completa: fatto.'],
  ] as const) {
    await detail.getByRole('button', { name: button, exact: true }).click();
    await expect(detail.getByText(done)).toBeVisible();
  }
  await expect(detail.getByRole('heading', { name: /Sostituzione cinghia/ })).toContainText(
    'Completato',
  );
  expect(await stock()).toBe(before - 3);
  tab = await openTab(detail, 'Acquisti (1)');
  await expect(belt.getByRole('cell', { name: String(before - 3), exact: true })).toBeVisible();
  // Completed: read-only, and out of the default list.
  await expect(tab.getByRole('button', { name: 'Componente', exact: true })).toHaveCount(0);
  await expect(list.getByRole('button', { name: new RegExp(number) })).toHaveCount(0);

  // Blocked with a note, then unblocked.
  await detail.getByRole('button', { name: '+ Bloccato' }).click();
  dialog = page.getByRole('dialog', { name: 'Stato aggiunto: Bloccato' });
  await dialog.getByLabel('Nota').fill('In attesa del fornitore');
  await expectAccessible(page);
  await dialog.getByRole('button', { name: 'Imposta Bloccato' }).click();
  await expect(detail.getByText('Stato aggiunto salvato.')).toBeVisible();
  const blocked = detail.getByRole('button', { name: '✓ Bloccato' });
  await expect(blocked).toHaveAttribute('title', 'In attesa del fornitore');
  await blocked.click();
  dialog = page.getByRole('dialog', { name: 'Stato aggiunto: Bloccato' });
  await expect(dialog.getByLabel('Nota')).toHaveValue('In attesa del fornitore');
  await dialog.getByRole('button', { name: 'Togli Bloccato' }).click();
  await expect(detail.getByText('Stato aggiunto tolto.')).toBeVisible();
  await expect(detail.getByRole('button', { name: '+ Bloccato' })).toBeVisible();

  // Deleted with a note, and restored.
  await detail.getByRole('button', { name: 'Elimina', exact: true }).click();
  dialog = page.getByRole('dialog', { name: 'Elimina WorkOrder' });
  await dialog.getByLabel('Nota').fill('Aperto per errore');
  await expectAccessible(page);
  await dialog.getByRole('button', { name: 'Elimina', exact: true }).click();
  await expect(detail.getByText('WorkOrder eliminato.')).toBeVisible();
  await expect(detail.getByRole('heading', { name: /Sostituzione cinghia/ })).toContainText(
    'Eliminato',
  );
  await detail.getByRole('button', { name: 'Ripristina' }).click();
  await expect(detail.getByText('WorkOrder ripristinato.')).toBeVisible();
  await expect(detail.getByRole('button', { name: 'Ripristina' })).toHaveCount(0);

  // Completed ones show when asked for.
  await page.getByRole('button', { name: 'Stato', exact: true }).click();
  await page.getByRole('group', { name: 'Stato' }).getByLabel('Completato').check();
  await expect(list.getByRole('button', { name: new RegExp(number) })).toBeVisible();
  expect(await stock()).toBe(before - 3);
});

test("the data form never saves over another user's change it has not shown", async ({
  page,
  request,
  server,
}) => {
  await setUp(request, server);
  const walter = apiClient(request, server, await apiSignIn(request, server, 'walter', PASSWORD));
  const wanda = apiClient(request, server, await apiSignIn(request, server, 'wanda', PASSWORD));
  const nodes =
    await walter.get<Array<{ code_text: string; asset: { id: number } }>>('/asset/assets');
  const title = `Revisione valvola ${Date.now().toString(36)}`;
  const made = await walter.post<{ workorder: { id: number; number: string } }>(
    '/workorder/workorders',
    {
      title,
      description: '',
      workorder_type: 'MAINTENANCE',
      maintenance_type: 'CORRECTIVE',
      asset_location_id: nodes.find((n) => n.code_text === EQUIPMENT)!.asset.id,
      wbs: '',
      planned_start_date: null,
      planned_end_date: null,
      planned_downtime: null,
      priority: 'MEDIUM',
      requested_by_id: null,
      request_notes: '',
      stock_movements_enabled: true,
      contract_id: null,
      parent_workorder_id: null,
    },
  );
  const path = `/workorder/workorders/${made.workorder.id}`;
  type Stored = { workorder: { version: number; title: string; request_notes: string } };
  // Wanda's change, made through the server while Walter's form is open.
  const change = async (notes: string) => {
    const { workorder } = await wanda.get<Stored>(path);
    const reply = await request.put(wanda.api(path), {
      headers: wanda.headers,
      data: { version: workorder.version, request_notes: notes },
    });
    expect(reply.status(), await reply.text()).toBe(200);
  };

  await openWorkOrders(page, server);
  await page.getByLabel('Cerca').fill(made.workorder.number);
  await page
    .getByRole('list', { name: 'WorkOrder' })
    .getByRole('button', { name: new RegExp(made.workorder.number) })
    .click();
  const detail = page.getByRole('article', { name: made.workorder.number });
  const form = detail.getByRole('form', { name: 'Dati' });
  const notes = form.getByLabel('Note richiesta', { exact: true });
  const titleField = form.getByLabel('Titolo', { exact: true });
  await expect(titleField).toHaveValue(title);

  // Untouched, the form takes her change as it arrives.
  await change('Vista da Wanda');
  await expect(notes).toHaveValue('Vista da Wanda');

  // With Walter's edit under way, her next change leaves his values and is said.
  await titleField.fill(`${title} (Walter)`);
  await change('Pezzo ordinato da Wanda');
  await expect(form.getByText(/Un altro utente ha modificato questi dati/)).toBeVisible();
  await expect(notes).toHaveValue('Vista da Wanda');
  await expectAccessible(page);
  await form.getByRole('button', { name: 'Salva' }).click();
  await expect(detail.getByText(/^Il record è stato modificato da un altro utente/)).toBeVisible();
  const kept = (await wanda.get<Stored>(path)).workorder;
  expect(kept.request_notes).toBe('Pezzo ordinato da Wanda');
  expect(kept.title).toBe(title);
});
