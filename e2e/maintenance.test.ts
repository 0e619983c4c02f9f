import type { APIRequestContext, Locator, Page } from '@playwright/test';
import { expectAccessible } from './axe';
import { expect, test, type Server } from './server';
import { apiSignIn, signIn } from './session';

const PASSWORD = 'password-di-prova';
const EQUIPMENT = 'EQ#XCV080101';
// Each run names its own records, so that a second run on the same server finds only its own.
const RUN = Date.now().toString(36).slice(-5).toUpperCase();

test.beforeAll(({ server }) => {
  server.addUser('mara', PASSWORD, [
    'workorder.workorder.read',
    'workorder.workorder.create',
    'workorder.workorder.update',
    'workorder.request.read',
    'workorder.request.create',
    'workorder.request.update',
    'workorder.request.approve',
    'workorder.schedule.read',
    'workorder.schedule.create',
    'workorder.schedule.update',
    'workorder.report.read',
    'workorder.report.create',
    'workorder.meter.read',
    'workorder.meter.create',
    'asset.asset.read',
    'asset.asset.create',
    'asset.resource.read',
    'pdf.document.create',
  ]);
});

interface Api {
  post: <T>(path: string, data: unknown) => Promise<T>;
  equipment: number;
}

/** Mara's other session: a functional location down to one pump. */
async function setUp(request: APIRequestContext, server: Server): Promise<Api> {
  const token = await apiSignIn(request, server, 'mara', PASSWORD);
  const headers = { Authorization: `Bearer ${token}` };
  const api = (path: string) => `${server.url}/api${path}`;
  const post = async <T>(path: string, data: unknown) => {
    const reply = await request.post(api(path), { headers, data });
    expect(reply.status(), `POST ${path}: ${await reply.text()}`).toBeLessThan(300);
    return (await reply.json()) as T;
  };
  const nodes = await (await request.get(api('/asset/assets'), { headers })).json();
  let equipment = (nodes as Array<{ code_text: string; asset: { id: number } }>).find(
    (n) => n.code_text === EQUIPMENT,
  )?.asset.id;
  if (equipment === undefined) {
    let parent: number | null = null;
    for (const [type, code_id, description] of [
      ['LOC', 'LO#MNT001', 'Stabilimento manutenzione'],
      ['PRO', 'PR#M101', 'Processo'],
      ['ARE', 'AR#M101', 'Area'],
      ['LIN', 'LI#M101', 'Linea'],
      ['EQP', EQUIPMENT, 'Compressore di prova'],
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
  return { post, equipment };
}

async function openTab(page: Page, server: Server, tab: string) {
  await signIn(page, server, 'mara', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'WorkOrder' })
    .click();
  await page.getByRole('tab', { name: tab }).click();
  await expect(page.getByRole('tab', { name: tab })).toHaveAttribute('aria-selected', 'true');
}

/** The calendar day `days` days after today's local date, as "YYYY-MM-DD". */
function dayFromToday(days: number): string {
  const d = new Date();
  d.setDate(d.getDate() + days);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** Noon today, local to the browser and the server alike (both run here). */
function todayNoon(): string {
  const d = new Date();
  d.setHours(12, 0, 0, 0);
  return d.toISOString();
}

async function plannedWorkOrder(api: Api, title: string): Promise<string> {
  const created = await api.post<{ workorder: { id: number; number: string } }>(
    '/workorder/workorders',
    {
      title,
      description: '',
      workorder_type: 'MAINTENANCE',
      maintenance_type: 'PREVENTIVE',
      asset_location_id: api.equipment,
      wbs: '',
      planned_start_date: null,
      planned_end_date: todayNoon(),
      planned_downtime: null,
      priority: 'MEDIUM',
      requested_by_id: null,
      request_notes: '',
      stock_movements_enabled: true,
      contract_id: null,
      parent_workorder_id: null,
    },
  );
  await api.post(`/workorder/workorders/${created.workorder.id}/transition/PLANNED`, {});
  return created.workorder.number;
}

test('a request becomes a work order in draft', async ({ page, request, server }) => {
  const api = await setUp(request, server);
  const title = `Perdita olio ${RUN}`;
  const req = await api.post<{ number: string }>('/workorder/requests', {
    workorder_type: 'MAINTENANCE',
    title,
    description: 'Dalla guarnizione della testata',
    asset_location_id: api.equipment,
    priority: 'HIGH',
    requested_by_id: null,
    requester_name: 'Reparto spedizioni',
  });
  await openTab(page, server, 'Richieste');
  await page
    .getByRole('list', { name: 'Richieste' })
    .getByRole('button', { name: new RegExp(req.number) })
    .click();
  const detail = page.getByRole('article', { name: req.number });
  await expect(detail).toContainText('Reparto spedizioni');
  await expectAccessible(page);

  await detail.getByRole('button', { name: 'Trasforma in WorkOrder' }).click();
  const dialog = page.getByRole('dialog', {
    name: `Trasforma ${req.number} in WorkOrder`,
  });
  await expect(dialog.getByLabel('Priorità')).toHaveValue('HIGH');
  await expectAccessible(page);
  await dialog.getByRole('button', { name: 'Crea WorkOrder' }).click();
  const done = page.getByText(
    new RegExp(`^WorkOrder \\S+ creato dalla richiesta ${req.number}\\.$`),
  );
  await expect(done).toBeVisible();
  const number = /WorkOrder (\S+) creato/.exec((await done.textContent())!)![1]!;

  // Listed among converted requests, with the way to its work order.
  await page.getByRole('textbox', { name: 'Cerca' }).fill(req.number);
  await page.getByRole('button', { name: 'Stato', exact: true }).click();
  await page.getByRole('group', { name: 'Stato' }).getByLabel('Trasformata in WorkOrder').check();
  await page.keyboard.press('Escape');
  await page
    .getByRole('list', { name: 'Richieste' })
    .getByRole('button', { name: new RegExp(req.number) })
    .click();
  await detail.getByRole('button', { name: number }).click();
  const wo = page.getByRole('article', { name: number });
  await expect(wo.getByRole('heading', { name: new RegExp(title) })).toContainText('Bozza');
  await expectAccessible(page);
});

test('"Genera ora" makes a work order from a schedule, which opens from the schedule', async ({
  page,
  request,
  server,
}) => {
  const api = await setUp(request, server);
  const name = `Ingrassaggio ${RUN}`;
  await api.post('/workorder/schedules', {
    name,
    description: '',
    workorder_type: 'MAINTENANCE',
    maintenance_type: 'PREVENTIVE',
    asset_id: api.equipment,
    title: `Ingrassare i cuscinetti ${RUN}`,
    workorder_description: 'Grasso al litio',
    frequency: 'MONTHLY',
    start_date: dayFromToday(30),
    priority: 'MEDIUM',
    is_active: true,
    contract_id: null,
    trigger_kind: 'TIME',
    meter_id: null,
    meter_interval: '0',
    meter_warning: '0',
  });
  await openTab(page, server, 'Programmazioni');
  await page
    .getByRole('list', { name: 'Programmazioni' })
    .getByRole('button', { name: new RegExp(name) })
    .click();
  const detail = page.getByRole('article', { name });
  await expect(detail.getByText('Nessun WorkOrder generato finora.')).toBeVisible();
  await expectAccessible(page);

  await detail.getByRole('button', { name: 'Genera ora' }).click();
  await expect(detail.getByText('WorkOrder generato.')).toBeVisible();
  const generated = detail.getByRole('table').last().getByRole('button');
  await expect(generated).toHaveCount(1);
  const number = (await generated.textContent())!;
  await generated.click();

  await expect(page.getByRole('tab', { name: 'WorkOrder', exact: true })).toHaveAttribute(
    'aria-selected',
    'true',
  );
  const wo = page.getByRole('article', { name: number });
  await expect(wo).toContainText(`da programmazione ${name}`);
  await expect(
    wo.getByRole('heading', {
      name: new RegExp(`Ingrassare i cuscinetti ${RUN}`),
    }),
  ).toBeVisible();
  await expectAccessible(page);
});

function column(page: Page, title: string): Locator {
  return page.getByRole('region', { name: title, exact: true });
}

test('a card dragged to next month moves its planned end there', async ({
  page,
  request,
  server,
}) => {
  const api = await setUp(request, server);
  const title = `Controllo valvole ${RUN}`;
  const number = await plannedWorkOrder(api, title);
  await openTab(page, server, 'WorkOrder');
  await page.getByRole('button', { name: 'Colonne per scadenza' }).click();
  const card = column(page, 'Settimana corrente').getByRole('button', {
    name: new RegExp(number),
  });
  await expect(card).toBeVisible();
  await expectAccessible(page);

  await card.dragTo(column(page, 'Mese successivo'));
  await expect(page.getByText(`WorkOrder ${number} spostato in «Mese successivo».`)).toBeVisible();
  await expect(
    column(page, 'Mese successivo').getByRole('button', {
      name: new RegExp(number),
    }),
  ).toBeVisible();
  await expect(
    column(page, 'Settimana corrente').getByRole('button', {
      name: new RegExp(number),
    }),
  ).toHaveCount(0);

  // The card opens its work order.
  await column(page, 'Mese successivo')
    .getByRole('button', { name: new RegExp(number) })
    .click();
  const dialog = page.getByRole('dialog', { name: 'WorkOrder' });
  await expect(dialog.getByRole('article', { name: number })).toBeVisible();
  await expectAccessible(page);
});

async function sign(pad: Locator, page: Page) {
  await pad.scrollIntoViewIfNeeded();
  const box = (await pad.boundingBox())!;
  await page.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.6);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.3, {
    steps: 5,
  });
  await page.mouse.move(box.x + box.width * 0.8, box.y + box.height * 0.7, {
    steps: 5,
  });
  await page.mouse.up();
}

test('a report signed on screen is registered with both signatures', async ({
  page,
  request,
  server,
}) => {
  const api = await setUp(request, server);
  const number = await plannedWorkOrder(api, `Revisione pompa ${RUN}`);
  await openTab(page, server, 'WorkOrder');
  await page.getByRole('textbox', { name: 'Cerca' }).fill(number);
  await page
    .getByRole('list', { name: 'WorkOrder' })
    .getByRole('button', { name: new RegExp(number) })
    .click();
  const detail = page.getByRole('article', { name: number });
  await detail.getByRole('tab', { name: 'Rapporti firmati' }).click();
  await expect(detail.getByText('Nessun rapporto firmato.')).toBeVisible();
  await detail.getByRole('button', { name: 'Nuovo rapporto (firme a schermo o su PDF)' }).click();

  const form = detail.getByRole('form', { name: 'Rapporto di intervento' });
  await form.getByLabel('Referente del cliente *').fill('Bruno Sala');
  await form.getByLabel('Ruolo').fill('Capo reparto');
  await sign(form.getByRole('img', { name: 'Firma digitale del cliente (facoltativa)' }), page);
  await sign(form.getByRole('img', { name: 'Firma digitale del tecnico (facoltativa)' }), page);
  await expectAccessible(page);
  await form.getByRole('button', { name: 'Registra rapporto' }).click();

  await expect(detail.getByText('Rapporto firmato registrato.')).toBeVisible();
  const row = detail.getByRole('row').filter({ hasText: 'Bruno Sala' });
  await expect(row).toContainText('Bruno Sala · Capo reparto');
  await expect(row).toContainText('cliente ✓ · tecnico ✓');
  await expect(row).toContainText('Accettato');
  await expectAccessible(page);
});

test('an asset carries its meters, their readings and its cost history', async ({
  page,
  request,
  server,
}) => {
  const api = await setUp(request, server);
  const number = await plannedWorkOrder(api, `Lubrificazione ${RUN}`);
  await signIn(page, server, 'mara', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Anagrafica' })
    .click();
  await page.getByPlaceholder(/Cerca functional location/).fill(EQUIPMENT);
  await page.getByRole('treeitem').filter({ hasText: 'XCV080101' }).first().click();
  const detail = page.getByRole('article', { name: /XCV080101$/ });

  await detail.getByRole('tab', { name: 'Contatori' }).click();
  await detail.getByRole('button', { name: 'Contatore', exact: true }).click();
  await detail.getByLabel('Nome *').fill(`Cicli ${RUN}`);
  await detail.getByLabel('Unità').fill('cicli');
  await detail.getByLabel('Valore attuale').fill('100,5');
  await expectAccessible(page);
  await detail.getByRole('button', { name: 'Crea' }).click();
  await expect(detail.getByText('Contatore creato.')).toBeVisible();
  await detail.getByRole('textbox', { name: 'Nuova lettura (cicli) *' }).fill('150,5');
  await detail.getByRole('button', { name: 'Registra' }).click();
  await expect(detail.getByText('Lettura registrata.')).toBeVisible();
  await expect(detail.getByRole('row').filter({ hasText: '150,5 cicli' })).toBeVisible();
  await expectAccessible(page);

  await detail.getByRole('tab', { name: 'Costi' }).click();
  const history = detail.getByRole('region', { name: 'Storico dei costi per WorkOrder' });
  // Two figures with two rules: each is named by what it sums.
  await expect(
    detail.getByText('Manutenzione dei WorkOrder chiusi', { exact: true }),
  ).toBeVisible();
  await expect(history.getByText('Costo di tutti i WorkOrder', { exact: true })).toBeVisible();
  await expect(history.getByText(/^Costo di tutti i WorkOrder = materiali usati/)).toBeVisible();
  await expect(history.getByRole('row').filter({ hasText: number })).toBeVisible();
  await history.getByLabel('compresi gli asset figli').check();
  await expect(history.getByRole('columnheader', { name: 'Asset' })).toBeVisible();
  await expectAccessible(page);
});
