// Nothing is cut at a laptop's screen: on the busiest screens every action button can be clicked.
import type { APIRequestContext, Locator, Page } from '@playwright/test';
import { expect, test, type Server } from './server';
import { apiClient, apiSignIn, createAssetChain, signIn } from './session';

const PASSWORD = 'password-di-prova';
const ITEM_CODE = 'E2E-LAYOUT-GUARNIZIONE-LUNGA';
const EQUIPMENT = 'EQ#XCV070101';
// Long texts on purpose: they are what pushed buttons out of their cells.
const LONG = 'Descrizione volutamente lunga per provare che nulla venga tagliato o sovrapposto';

test.use({ viewport: { width: 1280, height: 800 } });

test.beforeAll(({ server }) => {
  server.addUser('lara', PASSWORD, [
    'asset.asset.read',
    'asset.asset.create',
    'asset.asset.update',
    'asset.asset.delete',
    'asset.code.read',
    'asset.code.create',
    'asset.resource.read',
    'asset.resource.create',
    'asset.resource.update',
    'asset.resource.delete',
    'warehouse.stock.read',
    'warehouse.item.read',
    'warehouse.item.create',
    'warehouse.movement.read',
    'warehouse.movement.create',
    'warehouse.warehouse.read',
    'warehouse.warehouse.create',
    'workorder.workorder.read',
    'workorder.workorder.create',
    'workorder.workorder.update',
  ]);
});

/** A plant down to one pump, a resource, a stocked item and a work order using it. */
async function setUp(request: APIRequestContext, server: Server) {
  const token = await apiSignIn(request, server, 'lara', PASSWORD);
  const { post, get } = apiClient(request, server, token);
  const nodes = await get<Array<{ code_text: string; asset: { id: number } }>>('/asset/assets');
  let equipment = nodes.find((n) => n.code_text === EQUIPMENT)?.asset.id;
  if (equipment === undefined) {
    equipment = await createAssetChain(post, [
      ['LOC', 'LO#LAY001', `Stabilimento ${LONG}`],
      ['PRO', 'PR#L101', `Processo ${LONG}`],
      ['ARE', 'AR#L101', `Area ${LONG}`],
      ['LIN', 'LI#L101', `Linea ${LONG}`],
      ['EQP', EQUIPMENT, `Pompa ${LONG}`],
    ]);
    // More pumps on the same line: enough for the asset list to be taller than its dialog.
    const line = (
      await get<Array<{ code_text: string; asset: { id: number } }>>('/asset/assets')
    ).find((n) => n.code_text === 'LI#L101')!.asset.id;
    for (let n = 2; n <= 12; n += 1)
      await post('/asset/assets', {
        code: { code_id: `EQ#XCV0701${String(n).padStart(2, '0')}`, description: `Pompa ${n}` },
        type: 'EQP',
        cost_centre_parent_id: null,
        parent_id: line,
      });

    const types = await get<Array<{ id: number; type_id: string }>>('/asset/resource-types');
    await post('/asset/resources', {
      code: { code_id: 'SU#LAY0001', description: '' },
      type_id: types.find((t) => t.type_id === 'RTYPE004')!.id,
      name: 'Fornitore con una ragione sociale molto lunga di prova',
      lastname: 'Società a responsabilità limitata',
      address: 'Via delle Industrie Meccaniche di Precisione 1234, zona artigianale nord',
      city: 'Brescia',
      email: 'amministrazione.fornitori.lunghi@example.com',
    });

    const warehouse = await post<{ id: number }>('/warehouse/warehouses', {
      name: 'Magazzino ricambi centrale di stabilimento',
      warehouse_role: 'STORAGE',
      description: '',
      is_active: true,
    });
    const item = await post<{ id: number }>('/warehouse/items', {
      warehouse_id: warehouse.id,
      name: `Guarnizione ${LONG}`,
      internal_code: ITEM_CODE,
      item_type: 'STOCK',
      expense_type: 'OPEX',
      unit_of_measure_id: null,
      category_id: null,
      unit_cost: '12345.67',
    });
    await post('/warehouse/movements', {
      warehouse_id: warehouse.id,
      item_id: item.id,
      movement_type: 'IN',
      quantity: '1000',
      location_id: null,
      warehouse_location_id: null,
      destination_warehouse_id: null,
      destination_warehouse_location_id: null,
      reference_number: 'DDT LAYOUT',
      notes: '',
    });
    const created = await post<{ workorder: { id: number } }>('/workorder/workorders', {
      title: `Revisione ${LONG}`,
      description: LONG,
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
      stock_movements_enabled: true,
      contract_id: null,
      parent_workorder_id: null,
    });
    await post(`/workorder/workorders/${created.workorder.id}/components`, {
      procurement: 'BUY',
      item_id: item.id,
      description: '',
      supplier_id: null,
      quantity_required: '1234.5',
      quantity_used: '0',
      unit_cost: '12345.67',
      unit_selling_price: '23456.78',
      detailed_description: LONG,
      notes: LONG,
    });
  }
}

/**
 * Every visible button inside `scope` can be clicked: once its scroll container has brought it
 * into view, it lies inside the window and nothing else covers its centre.
 */
async function expectClickable(scope: Locator) {
  await expect(scope.getByRole('button').first()).toBeVisible();
  const buttons = await scope.getByRole('button').all();
  const blocked: string[] = [];
  for (const button of buttons) {
    if (!(await button.isVisible())) continue;
    await button.scrollIntoViewIfNeeded();
    const problem = await button.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      if (r.left < -1 || r.top < -1 || r.right > innerWidth + 1 || r.bottom > innerHeight + 1)
        return `outside the window (${Math.round(r.left)}–${Math.round(r.right)}, ${Math.round(r.top)}–${Math.round(r.bottom)} of ${innerWidth}×${innerHeight})`;
      const hit = document.elementFromPoint(x, y);
      if (!hit || !el.contains(hit))
        return `covered by ${hit?.outerHTML.slice(0, 80) ?? 'nothing'}`;
      return '';
    });
    if (problem)
      blocked.push(
        `${(await button.textContent())?.trim() || (await button.getAttribute('aria-label'))}: ${problem}`,
      );
  }
  expect(blocked).toEqual([]);
}

async function openModule(page: Page, name: string) {
  await page.getByRole('navigation', { name: 'Moduli' }).getByRole('button', { name }).click();
}

test.beforeEach(async ({ page, request, server }) => {
  await setUp(request, server);
  await signIn(page, server, 'lara', PASSWORD);
});

test('the warehouse stock keeps its row actions in reach', async ({ page }) => {
  await openModule(page, 'Magazzino');
  await page.getByRole('tab', { name: 'Giacenze' }).click();
  const panel = page.getByRole('tabpanel', { name: 'Giacenze' });
  await expect(panel.getByRole('row').filter({ hasText: ITEM_CODE })).toBeVisible();
  await expectClickable(panel);
});

test('the resources keep their row actions in reach', async ({ page }) => {
  await openModule(page, 'Anagrafica');
  await page.getByRole('tab', { name: 'Risorse' }).click();
  const panel = page.getByRole('tabpanel', { name: 'Risorse' });
  await expect(panel.getByRole('row').filter({ hasText: 'SU#LAY0001' })).toBeVisible();
  await expectClickable(panel);
});

test('the asset detail shows its facts apart and its buttons in reach', async ({ page }) => {
  await openModule(page, 'Anagrafica');
  await page.getByPlaceholder(/Cerca functional location/).fill(EQUIPMENT);
  await page.getByRole('treeitem').filter({ hasText: 'XCV070101' }).click();
  const detail = page.getByRole('article', { name: /XCV070101$/ });
  await expect(detail).toBeVisible();
  // The functional location and the cost centre each keep to their own box.
  const overflowing = await detail
    .locator('.facts__item')
    .evaluateAll((items) =>
      items
        .filter((item) => item.scrollWidth > item.clientWidth)
        .map((item) => item.querySelector('dt')?.textContent),
    );
  expect(overflowing).toEqual([]);
  await expectClickable(detail);
});

test('the work order detail keeps its data and components buttons in reach, and its asset list in its dialog', async ({
  page,
}) => {
  await openModule(page, 'WorkOrder');
  await page
    .getByRole('list', { name: 'WorkOrder' })
    .getByRole('button', { name: /Revisione/ })
    .click();
  const detail = page.getByRole('article', { name: /^WO#/ });
  await expect(detail.getByRole('tab', { name: 'Dati' })).toBeVisible();
  await detail.getByRole('tab', { name: 'Dati' }).click();
  await expect(detail.getByRole('button', { name: 'Cambia WBS' })).toBeVisible();
  await expectClickable(detail.getByRole('tabpanel'));

  await detail.getByRole('tab', { name: /^Acquisti/ }).click();
  const components = detail.getByRole('tabpanel');
  await expect(components.getByRole('row').filter({ hasText: ITEM_CODE })).toBeVisible();
  await expectClickable(components);

  // The asset list of the location dialog opens whole, not cut by the dialog's edge.
  await detail.getByRole('tab', { name: 'Dati' }).click();
  await detail.getByTitle('Cambia la functional location del WorkOrder').click();
  const dialog = page.getByRole('dialog');
  await dialog.locator('.asset-picker__box').click();
  const menu = dialog.locator('.asset-picker__menu');
  await expect(menu.getByRole('option').first()).toBeVisible();
  // The top and bottom edges of the open list show, not the dialog's foot or its backdrop.
  const covered = await menu.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return [r.top + 4, r.bottom - 4]
      .map((y) => document.elementFromPoint(r.left + r.width / 2, y))
      .filter((hit) => !hit || !el.contains(hit))
      .map((hit) => hit?.outerHTML.slice(0, 80) ?? 'nothing')
      .join(' ');
  });
  expect(covered).toBe('');
});
