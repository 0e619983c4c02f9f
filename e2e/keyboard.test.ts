// The asset tree, the asset picker and the home agenda: axe's WCAG 2 rules and the keyboard.
import type { APIRequestContext, Page } from '@playwright/test';
import { expectAccessible } from './axe';
import { expect, test, type Server } from './server';
import { apiClient, apiSignIn, createAssetChain, signIn } from './session';

const PASSWORD = 'password-di-prova';

test.beforeAll(({ server }) => {
  server.addUser('nina', PASSWORD, [
    'asset.asset.read',
    'asset.asset.create',
    'workorder.workorder.read',
    'workorder.workorder.create',
    'calendar.event.read',
    'calendar.event.create',
    'calendar.calendar.create',
  ]);
});

/** Two plants, the first with a line below it. */
async function setUp(request: APIRequestContext, server: Server) {
  const { post, get } = apiClient(
    request,
    server,
    await apiSignIn(request, server, 'nina', PASSWORD),
  );
  const nodes = await get<Array<{ code_text: string }>>('/asset/assets');
  if (nodes.some((n) => n.code_text === 'LO#KEY001')) return;
  await createAssetChain(post, [
    ['LOC', 'LO#KEY001', 'Stabilimento nord'],
    ['PRO', 'PR#K101', 'Verniciatura'],
    ['ARE', 'AR#K101', 'Pretrattamento'],
  ]);
  await post('/asset/assets', {
    code: { code_id: 'LO#KEY002', description: 'Stabilimento sud' },
    type: 'LOC',
    cost_centre_parent_id: null,
    parent_id: null,
  });
}

async function openModule(page: Page, name: string) {
  await page.getByRole('navigation', { name: 'Moduli' }).getByRole('button', { name }).click();
}

test('the asset tree passes the rules and is walked and opened from the keyboard', async ({
  page,
  request,
  server,
}) => {
  await setUp(request, server);
  await signIn(page, server, 'nina', PASSWORD);
  await openModule(page, 'Anagrafica');
  const tree = page.getByRole('tree', { name: 'Albero degli asset' });
  const first = tree.getByRole('treeitem').filter({ hasText: 'LO#KEY001' });
  await expect(first).toBeVisible();
  await expectAccessible(page);

  // Tab reaches the tree once, on its first row.
  await page.getByPlaceholder(/Cerca functional location/).focus();
  for (let i = 0; i < 8; i += 1) {
    await page.keyboard.press('Tab');
    if (await tree.evaluate((el) => el.contains(document.activeElement))) break;
  }
  await expect(tree.getByRole('treeitem').first()).toBeFocused();
  // Other tests' plants may come first: Down walks to this one.
  for (let i = 0; i < 40 && !(await first.evaluate((el) => el === document.activeElement)); i += 1)
    await page.keyboard.press('ArrowDown');
  await expect(first).toBeFocused();

  // Down goes to the process below, Enter opens it (and folds its branch, as a click does).
  await page.keyboard.press('ArrowDown');
  const process = tree.getByRole('treeitem').filter({ hasText: 'PR#K101' });
  await expect(process).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(page.getByRole('article', { name: 'FL#KEY001.K101' })).toBeVisible();
  await expect(process).toHaveAttribute('aria-selected', 'true');
  // Left goes up to the plant, then folds it; Right opens it again.
  await page.keyboard.press('ArrowLeft');
  await expect(first).toBeFocused();
  await page.keyboard.press('ArrowLeft');
  await expect(first).toHaveAttribute('aria-expanded', 'false');
  await expect(process).toHaveCount(0);
  await page.keyboard.press('ArrowRight');
  await expect(first).toHaveAttribute('aria-expanded', 'true');
  await expect(first).toBeFocused();
  await expect(tree.locator('[tabindex="0"]')).toHaveCount(1);
  await expectAccessible(page);
});

test('the open asset picker passes the rules and is chosen from the keyboard', async ({
  page,
  request,
  server,
}) => {
  await setUp(request, server);
  await signIn(page, server, 'nina', PASSWORD);
  await openModule(page, 'WorkOrder');
  await page.getByTitle('Nuovo WorkOrder').click();
  const form = page.getByRole('form', { name: 'Nuovo WorkOrder' });
  // Any type but maintenance, which offers equipment only.
  const type = form.getByLabel('Tipo', { exact: true });
  await type.selectOption(
    (await type.locator('option:not([value="MAINTENANCE"])').first().getAttribute('value'))!,
  );
  const box = form.getByRole('button', { name: /^Functional location/ });
  await expect(box).toHaveAttribute('aria-expanded', 'false');
  await box.focus();
  await page.keyboard.press('Enter');
  const picker = form.getByRole('combobox', { name: /^Functional location/ });
  await expect(picker).toBeFocused();
  const list = form.getByRole('listbox');
  await expect(list.getByRole('option').first()).toBeVisible();
  await expectAccessible(page);

  // The arrows move the active option, which the search field names; Enter takes it.
  await picker.fill('K101');
  await page.keyboard.press('ArrowDown');
  const active = await picker.getAttribute('aria-activedescendant');
  await expect(list.locator(`[id="${active}"]`)).toHaveAttribute('aria-selected', 'true');
  const chosen = (await list.locator(`[id="${active}"] .mono`).textContent())!;
  await page.keyboard.press('Enter');
  await expect(form.getByRole('button', { name: /^Functional location/ })).toContainText(chosen);
});

test("the home agenda's today marker is readable in both themes", async ({
  page,
  request,
  server,
}) => {
  const { post } = apiClient(request, server, await apiSignIn(request, server, 'nina', PASSWORD));
  const now = new Date();
  const day = (d: Date) =>
    `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  const tomorrow = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  const calendar = await post<{ id: number }>('/calendar/calendars', { name: 'Turni' });
  await post('/calendar/events', {
    calendar_id: calendar.id,
    title: 'Inventario',
    all_day: true,
    start_at: `${day(now)}T00:00:00Z`,
    end_at: `${day(tomorrow)}T00:00:00Z`,
  });
  await signIn(page, server, 'nina', PASSWORD);
  const agenda = page.getByRole('region', { name: 'Prossimi appuntamenti' });
  await expect(agenda.getByRole('heading', { name: 'Oggi' })).toBeVisible();
  await expectAccessible(page);
  await page.getByRole('button', { name: 'Tema', exact: true }).click();
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'dark');
  await expectAccessible(page);
});
