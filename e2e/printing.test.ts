import type { APIRequestContext, Page } from '@playwright/test';
import { expect, test, type Server } from './server';
import { expectAccessible } from './axe';
import { apiSignIn, signIn } from './session';
import { shellCalls, simulateShell, type ShellReply } from './shell';

const PASSWORD = 'password-di-prova';
const ASSET_CODE = 'LO#PRN001';
const FULL_CODE = 'FL#PRN001';

test.beforeAll(({ server }) => {
  server.addUser('pia', PASSWORD, [
    'asset.asset.read',
    'asset.asset.create',
    'asset.code.read',
    'asset.code.create',
    'asset.costcentre.read',
    'pdf.document.create',
    'printing.job.create',
    'printing.job.read',
    'printing.printer.read',
    'printing.printer.create',
    'printing.printer.update',
    'printing.printer.delete',
    'printing.labeltemplate.read',
    'printing.labeltemplate.create',
    'printing.labeltemplate.update',
    'printing.labeltemplate.delete',
  ]);
  server.addUser('leo', PASSWORD, ['printing.printer.read']);
  // May print, may not manage printers.
  server.addUser('oreste', PASSWORD, ['asset.asset.read', 'printing.job.create']);
});

interface PrinterRecord {
  id: number;
  nome: string;
  backend: string;
  mode: string;
  port: number;
  printer_name: string;
  label_template_id: number | null;
}

/** Pia's other session: the printers, templates and asset the tests start from. */
async function setUp(request: APIRequestContext, server: Server) {
  const token = await apiSignIn(request, server, 'pia', PASSWORD);
  const headers = { Authorization: `Bearer ${token}` };
  const api = (path: string) => `${server.url}/api${path}`;
  const printers = async () =>
    (await (await request.get(api('/printing/printers'), { headers })).json()) as PrinterRecord[];
  return {
    printers,
    /** Leaves exactly these printers registered. */
    registerOnly: async (records: Array<Record<string, unknown>>) => {
      for (const p of await printers()) {
        expect((await request.delete(api(`/printing/printers/${p.id}`), { headers })).ok()).toBe(
          true,
        );
      }
      for (const data of records) {
        const reply = await request.post(api('/printing/printers'), { headers, data });
        expect(reply.status(), await reply.text()).toBe(201);
      }
    },
    /** A label template that prints the record's code; returns its id. */
    labelTemplate: async (nome: string) => {
      const created = await request.post(api('/printing/templates'), {
        headers,
        data: { nome, source_kind: 'asset' },
      });
      expect(created.status()).toBe(201);
      const id = ((await created.json()) as { template: { id: number } }).template.id;
      const field = await request.post(api(`/printing/templates/${id}/fields`), {
        headers,
        data: { field_type: 'TEXT', source: 'code', x: 40, y: 10, width: 24, height: 24 },
      });
      expect(field.status()).toBe(201);
      return id;
    },
    /** The test asset, created the first time it is asked for. */
    asset: async () => {
      const nodes = (await (await request.get(api('/asset/assets'), { headers })).json()) as Array<{
        asset: { id: number };
        code_text: string;
      }>;
      const found = nodes.find((n) => n.code_text === ASSET_CODE);
      if (found) return found.asset.id;
      const reply = await request.post(api('/asset/assets'), {
        headers,
        data: {
          code: { code_id: ASSET_CODE, description: 'Reparto stampa' },
          type: 'LOC',
          cost_centre_parent_id: null,
          parent_id: null,
        },
      });
      expect(reply.status(), await reply.text()).toBe(201);
      return ((await reply.json()) as { node: { asset: { id: number } } }).node.asset.id;
    },
  };
}

const PDF_PRINTER = { nome: 'Ufficio PDF', backend: 'SYSTEM_PDF', printer_name: 'ufficio-a4' };

/** Pia (or another user) in the shell, on the test asset's detail. */
async function openAsset(
  page: Page,
  server: Server,
  replies: Record<string, ShellReply>,
  user = 'pia',
) {
  await simulateShell(page.context(), replies);
  await signIn(page, server, user, PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Anagrafica' })
    .click();
  await page.getByRole('treeitem').filter({ hasText: ASSET_CODE }).click();
  return page.getByRole('article', { name: FULL_CODE });
}

async function openJobs(page: Page) {
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Stampanti' })
    .click();
  await page.getByRole('tab', { name: 'Lavori' }).click();
  return page.getByRole('tabpanel', { name: 'Lavori' });
}

test('"Stampa" with one PDF printer and no terminal queue prints at once and logs the job as sent', async ({
  page,
  request,
  server,
}) => {
  const data = await setUp(request, server);
  await data.asset();
  await data.registerOnly([PDF_PRINTER]);
  const detail = await openAsset(page, server, {
    list_system_printers: { result: [] },
    print_pdf: { result: 'id richiesta ufficio-a4-17 (1 file(s))' },
  });

  await detail.getByRole('button', { name: 'Stampa' }).click();
  await expect(detail.getByText('Inviato in stampa: id richiesta ufficio-a4-17 (1 file(s))')).toBeVisible();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  const printed = (await shellCalls(page)).filter((c) => c.cmd === 'print_pdf');
  expect(printed).toHaveLength(1);
  const { pdf, ...args } = printed[0]!.args;
  expect(args).toEqual({ printerName: 'ufficio-a4', copies: 1, title: FULL_CODE });
  expect(String.fromCharCode(...(pdf as number[]).slice(0, 4))).toBe('%PDF');

  const jobs = await openJobs(page);
  const row = jobs.getByRole('row').filter({ hasText: 'id richiesta ufficio-a4-17' });
  await expect(row.getByRole('cell')).toHaveText([
    /\d\d\/\d\d\/\d{4}/,
    'PDF',
    FULL_CODE,
    'Ufficio PDF',
    '1',
    'SENT',
    'id richiesta ufficio-a4-17 (1 file(s))',
    'pia',
    '',
  ]);
});

test('a failing print shows the shell\'s text and is logged as failed, in red', async ({
  page,
  request,
  server,
}) => {
  const data = await setUp(request, server);
  await data.asset();
  await data.registerOnly([PDF_PRINTER]);
  const lpError = 'lp: Error - The printer or class does not exist.';
  const detail = await openAsset(page, server, {
    list_system_printers: { result: [] },
    print_pdf: { error: lpError },
  });

  await detail.getByRole('button', { name: 'Stampa' }).click();
  const message = detail.getByText(`Stampa non riuscita: ${lpError}`);
  await expect(message).toBeVisible();
  await expect(message).toHaveClass(/msg--error/);

  const jobs = await openJobs(page);
  const row = jobs.getByRole('row').filter({ hasText: lpError }).first();
  await expect(row.getByRole('cell').nth(6)).toHaveText(lpError);
  const status = row.getByText('FAILED', { exact: true });
  await expect(status).toHaveClass(/badge--light-red/);
  await expect(status).toHaveCSS('color', 'rgb(185, 28, 28)');
});

test('"Etichetta" offers only registered label printers: a terminal queue is no label target', async ({
  page,
  request,
  server,
}) => {
  const data = await setUp(request, server);
  await data.asset();
  await data.registerOnly([]);
  const detail = await openAsset(page, server, {
    list_system_printers: { result: [{ name: 'Casa', is_default: true }] },
  });

  await detail.getByRole('button', { name: 'Etichetta' }).click();
  const dialog = page.getByRole('dialog', { name: `Etichetta ${ASSET_CODE}` });
  await expect(
    dialog.getByText(
      'Nessuna stampante disponibile: registrala in Trasversali → Stampanti o configurane una sul terminale.',
    ),
  ).toBeVisible();
  await expect(dialog.getByRole('button', { name: /Casa/ })).toHaveCount(0);
  expect((await shellCalls(page)).map((c) => c.cmd)).not.toContain('list_system_printers');
  await dialog.getByRole('button', { name: 'Annulla' }).click();
  await expect(dialog).toHaveCount(0);
});

test('"Etichetta" on a label printer sends the payload the server renders for the asset', async ({
  page,
  request,
  server,
}) => {
  const data = await setUp(request, server);
  await data.asset();
  const template = await data.labelTemplate('Codice asset');
  await data.registerOnly([
    {
      nome: 'Zebra reparto',
      backend: 'ZEBRA_ZPL',
      mode: 'QUEUE',
      printer_name: 'zebra-raw',
      label_template_id: template,
    },
  ]);
  const detail = await openAsset(page, server, {
    send_raw_queue: { result: 'id richiesta zebra-raw-4 (1 file(s))' },
  });

  await detail.getByRole('button', { name: 'Etichetta' }).click();
  const dialog = page.getByRole('dialog', { name: `Etichetta ${ASSET_CODE}` });
  // One label printer is still offered, not chosen for the user.
  await dialog.getByLabel('Copie').fill('2');
  await dialog.getByRole('button', { name: 'Zebra reparto ZEBRA_ZPL' }).click();
  await expect(
    detail.getByText('Etichetta inviata: id richiesta zebra-raw-4 (1 file(s))'),
  ).toBeVisible();

  const sent = (await shellCalls(page)).filter((c) => c.cmd === 'send_raw_queue');
  expect(sent).toHaveLength(1);
  expect(sent[0]!.args.printerName).toBe('zebra-raw');
  const payload = Buffer.from(sent[0]!.args.payload as number[]).toString('utf8');
  expect(payload).toContain('^XA');
  expect(payload).toContain(ASSET_CODE);
  expect(payload).toContain('^PQ2');
});

test('a printer saved with port, backend and delivery left empty gets 9100, SYSTEM_PDF and QUEUE', async ({
  page,
  request,
  server,
}) => {
  const data = await setUp(request, server);
  await data.registerOnly([]);
  await signIn(page, server, 'pia', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Stampanti' })
    .click();
  const panel = page.getByRole('tabpanel', { name: 'Stampanti' });
  await panel.getByRole('button', { name: 'Nuovo' }).click();
  await panel.getByLabel('Nome *').fill('Segreteria');
  await expect(panel.getByLabel('Porta')).toHaveValue('');
  await panel.getByRole('button', { name: 'Crea' }).click();
  await expect(panel.locator('.msg')).toHaveText('Creato.');
  await expect(
    panel.getByRole('row').filter({ hasText: 'Segreteria' }).getByRole('cell').nth(1),
  ).toHaveText('Stampante di sistema (PDF)');

  const [stored] = await data.printers();
  expect(stored).toMatchObject({
    nome: 'Segreteria',
    backend: 'SYSTEM_PDF',
    mode: 'QUEUE',
    port: 9100,
    printer_name: '',
    label_template_id: null,
  });
});

test('the template editor builds a label with the server and shows its preview', async ({
  page,
  server,
}) => {
  await signIn(page, server, 'pia', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Stampanti' })
    .click();
  await page.getByRole('tab', { name: 'Modelli etichetta' }).click();
  const panel = page.getByRole('tabpanel', { name: 'Modelli etichetta' });
  await panel.getByLabel('Nome modello').fill('Targa QR');
  await panel.getByTitle('Crea modello').click();
  await expect(panel.getByText('Modello creato.')).toBeVisible();
  const view = panel.getByRole('article', { name: 'Targa QR' });
  await expect(view.getByText('oggetto: asset · 0 campi')).toBeVisible();
  await expect(view.getByText('Nessun campo: aggiungine uno sotto.')).toBeVisible();

  const form = view.getByRole('form', { name: 'Nuovo campo' });
  await form.getByLabel('Tipo').selectOption('QR');
  await expect(form.getByLabel('Modulo')).toBeVisible();
  await form.getByLabel('Modulo').fill('5');
  await form.getByRole('button', { name: 'Aggiungi campo' }).click();
  await expect(panel.getByText('Campo aggiunto.')).toBeVisible();
  await expect(view.getByText('oggetto: asset · 1 campi')).toBeVisible();
  await expect(view.locator('pre')).toContainText('^BQ');

  await view.getByRole('button', { name: 'Elimina' }).click();
  await page
    .getByRole('dialog', { name: 'Eliminare il modello?' })
    .getByRole('button', { name: 'Elimina' })
    .click();
  await expect(panel.getByText('Modello eliminato.')).toBeVisible();
});

test('a user who may only read printers sees the one tab "Stampanti"', async ({ page, server }) => {
  await signIn(page, server, 'leo', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Stampanti' })
    .click();
  await expect(page.getByRole('tab')).toHaveText(['Stampanti']);
  const panel = page.getByRole('tabpanel', { name: 'Stampanti' });
  await expect(panel.getByRole('heading', { name: 'Stampanti registrate' })).toBeVisible();
  await expect(panel.getByRole('button', { name: 'Nuovo' })).toHaveCount(0);
});

test('an operator who may print but not manage printers prints a label on the registered label printer', async ({
  page,
  request,
  server,
}) => {
  const data = await setUp(request, server);
  await data.asset();
  const template = await data.labelTemplate('Codice operatore');
  await data.registerOnly([
    {
      nome: 'Zebra linea',
      backend: 'ZEBRA_ZPL',
      mode: 'QUEUE',
      printer_name: 'zebra-linea',
      label_template_id: template,
    },
  ]);
  const detail = await openAsset(
    page,
    server,
    { send_raw_queue: { result: 'id richiesta zebra-linea-1 (1 file(s))' } },
    'oreste',
  );
  await expect(
    page.getByRole('navigation', { name: 'Moduli' }).getByRole('button', { name: 'Stampanti' }),
  ).toHaveCount(0);

  await detail.getByRole('button', { name: 'Etichetta' }).click();
  const dialog = page.getByRole('dialog', { name: `Etichetta ${ASSET_CODE}` });
  await expect(dialog.getByRole('button', { name: 'Zebra linea ZEBRA_ZPL' })).toBeVisible();
  await expectAccessible(page);
  await dialog.getByRole('button', { name: 'Zebra linea ZEBRA_ZPL' }).click();
  await expect(
    detail.getByText('Etichetta inviata: id richiesta zebra-linea-1 (1 file(s))'),
  ).toBeVisible();
  const sent = (await shellCalls(page)).filter((c) => c.cmd === 'send_raw_queue');
  expect(sent.map((c) => c.args.printerName)).toEqual(['zebra-linea']);
  expect(Buffer.from(sent[0]!.args.payload as number[]).toString('utf8')).toContain(ASSET_CODE);
});

test('a new printer does not start as the default; saving one as default leaves it the only one', async ({
  page,
  request,
  server,
}) => {
  const data = await setUp(request, server);
  await data.registerOnly([{ ...PDF_PRINTER, is_default: true }]);
  await signIn(page, server, 'pia', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Stampanti' })
    .click();
  const panel = page.getByRole('tabpanel', { name: 'Stampanti' });
  const defaultCell = (name: string) =>
    panel.getByRole('row').filter({ hasText: name }).getByRole('cell').nth(12);
  await expect(defaultCell('Ufficio PDF')).toHaveText('✓');

  await panel.getByRole('button', { name: 'Nuovo' }).click();
  await expect(panel.getByLabel('Predefinita')).not.toBeChecked();
  await expect(panel.getByLabel('Attiva')).toBeChecked();
  await panel.getByLabel('Nome *').fill('Magazzino PDF');
  await panel.getByLabel('Predefinita').check();
  await expectAccessible(page);
  await panel.getByRole('button', { name: 'Crea' }).click();
  await expect(panel.locator('.msg')).toHaveText('Creato.');
  // The list is read again: the server took the mark away from the other printer.
  await expect(defaultCell('Magazzino PDF')).toHaveText('✓');
  await expect(defaultCell('Ufficio PDF')).toHaveText('—');
  expect((await data.printers()).filter((p) => (p as { is_default?: boolean }).is_default)).toHaveLength(1);
});
