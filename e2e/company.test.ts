import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import type { APIRequestContext, Page } from '@playwright/test';
import { expectAccessible } from './axe';
import { expect, test, type Server } from './server';
import { apiSignIn, signIn } from './session';

const PASSWORD = 'password-di-prova';
const ASSET_CODE = 'LO#AZI001';

test.beforeAll(({ server }) => {
  server.addUser('carla', PASSWORD, [
    'users.company.read',
    'users.company.update',
    'sales.settings.read',
    'sales.settings.create',
    'sales.settings.update',
    'sales.settings.delete',
    'sales.taxcalculator.read',
    'asset.asset.read',
    'asset.asset.create',
    'asset.code.read',
    'asset.code.create',
    'asset.resource.read',
    'asset.resource.create',
    'asset.resource.update',
    'pdf.document.create',
    'documenti.documento.read',
  ]);
});

async function openCompany(page: Page, server: Server) {
  await signIn(page, server, 'carla', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Azienda' })
    .click();
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Azienda');
}

async function openTab(page: Page, name: string) {
  await page.getByRole('tab', { name }).click();
  return page.getByRole('tabpanel', { name });
}

/** The text of the asset sheet the server prints now, as pdftotext reads it. */
async function assetSheetText(request: APIRequestContext, server: Server): Promise<string> {
  const token = await apiSignIn(request, server, 'carla', PASSWORD);
  const headers = { Authorization: `Bearer ${token}` };
  const api = (path: string) => `${server.url}/api${path}`;
  const nodes = (await (await request.get(api('/asset/assets'), { headers })).json()) as Array<{
    asset: { id: number };
    code_text: string;
  }>;
  let id = nodes.find((n) => n.code_text === ASSET_CODE)?.asset.id;
  if (id === undefined) {
    const reply = await request.post(api('/asset/assets'), {
      headers,
      data: {
        code: { code_id: ASSET_CODE, description: 'Reparto collaudo' },
        type: 'LOC',
        cost_centre_parent_id: null,
        parent_id: null,
      },
    });
    expect(reply.status(), await reply.text()).toBe(201);
    id = ((await reply.json()) as { node: { asset: { id: number } } }).node.asset.id;
  }
  const pdf = await request.get(api(`/pdf/print/asset/${id}`), { headers });
  expect(pdf.status(), 'asset sheet').toBe(200);
  const dir = mkdtempSync(join(tmpdir(), 'keldra-company-'));
  try {
    const file = join(dir, 'sheet.pdf');
    writeFileSync(file, await pdf.body());
    return execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** A small opaque PNG, made here rather than committed. */
function png(width: number, height: number): Buffer {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes: Buffer) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff]! ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, 0x2a)]);
  const pixels = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(pixels)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

test('the company name saved in "Dati azienda" heads the next asset sheet and the header', async ({
  page,
  server,
  request,
}) => {
  const name = `Officine Collaudo ${Date.now() % 100000} S.r.l.`;
  expect(await assetSheetText(request, server)).not.toContain(name);

  await openCompany(page, server);
  const panel = await openTab(page, 'Dati azienda');
  await panel.getByLabel('Ragione sociale').fill(name);
  await panel.getByRole('button', { name: 'Salva' }).click();
  await expect(panel.getByRole('status')).toHaveText('Azienda salvata.');
  await expect(page.getByRole('banner')).toContainText(name);

  expect(await assetSheetText(request, server)).toContain(name);
});

test('a logo is uploaded, previewed and removed again', async ({ page, server }) => {
  await openCompany(page, server);
  const panel = await openTab(page, 'Intestazione e logo PDF');
  await expect(panel.getByText('Logo predefinito di Keldra.')).toBeVisible();

  await panel
    .getByLabel('Carica logo…')
    .setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: png(120, 40) });
  await expect(panel.getByRole('status')).toHaveText('Logo caricato.');
  await expect(panel.getByText("Logo dell'azienda.")).toBeVisible();
  const logo = panel.getByTestId('company-logo').getByRole('img');
  await expect(logo).toBeVisible();
  await expect.poll(() => logo.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(120);

  await panel.getByRole('button', { name: 'Usa il logo predefinito' }).click();
  await page
    .getByRole('dialog', { name: 'Tornare al logo predefinito?' })
    .getByRole('button', { name: 'Ripristina il predefinito' })
    .click();
  await expect(panel.getByRole('status')).toHaveText('Ripristinato il logo predefinito.');
  await expect(panel.getByText('Logo predefinito di Keldra.')).toBeVisible();
  await expect(panel.getByRole('button', { name: 'Usa il logo predefinito' })).toHaveCount(0);
});

test('a payment method is added to the list', async ({ page, server }) => {
  await openCompany(page, server);
  const panel = await openTab(page, 'Metodi di pagamento');
  await panel.getByRole('button', { name: 'Nuovo' }).click();
  await panel.getByLabel('Nome *').fill('Bonifico collaudo');
  await panel.getByLabel('Tipo *').selectOption({ index: 1 });
  await panel.getByLabel('IBAN').fill('IT60X0542811101000000123456');
  await panel.getByRole('button', { name: 'Crea' }).click();
  await expect(panel.getByText('Creato.')).toBeVisible();
  const row = panel.getByRole('row').filter({ hasText: 'Bonifico collaudo' });
  await expect(row).toContainText('IT60X0542811101000000123456');
});

test('the calculator takes VAT out of 122 at 22 %', async ({ page, server }) => {
  await openCompany(page, server);
  const panel = await openTab(page, 'Calcolatore imposte');
  await panel.getByLabel('Importo', { exact: true }).fill('122');
  await panel.getByLabel('Aliquota (%)').fill('22');
  await panel.getByLabel("L'importo è").selectOption({ label: 'lordo (scorpora IVA)' });
  await panel.getByRole('button', { name: 'Calcola' }).click();
  await expect(panel.getByTestId('tax-result')).toHaveText(
    'Imponibile 100,00\u00a0€ · IVA 22,00\u00a0€ · Totale 122,00\u00a0€',
  );
});

test('every tab of the company screen is accessible, and the open tab is remembered', async ({
  page,
  server,
}) => {
  await openCompany(page, server);
  const names = await page.getByRole('tab').allTextContents();
  expect(names).toEqual([
    'Dati azienda',
    'Intestazione e logo PDF',
    'Dati fiscali e camerali',
    'IVA predefinita',
    'Metodi di pagamento',
    'Termini di pagamento',
    'Modelli di preventivo',
    'Calcolatore imposte',
    'Documenti',
  ]);
  for (const name of names) {
    const panel = await openTab(page, name);
    await expect(panel.getByText('Caricamento…')).toHaveCount(0);
    await expect(panel.getByRole('alert')).toHaveCount(0);
    await expectAccessible(page);
  }

  await openTab(page, 'Termini di pagamento');
  await page.reload();
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Azienda' })
    .click();
  await expect(page.getByRole('tab', { name: 'Termini di pagamento' })).toHaveAttribute(
    'aria-selected',
    'true',
  );
});

test('a resource keeps its own fiscal profile, edited from its "Fiscale" card', async ({
  page,
  server,
  request,
}) => {
  const token = await apiSignIn(request, server, 'carla', PASSWORD);
  const headers = { Authorization: `Bearer ${token}` };
  const types = (await (
    await request.get(`${server.url}/api/asset/resource-types`, { headers })
  ).json()) as Array<{ id: number; type_id: string }>;
  const created = await request.post(`${server.url}/api/asset/resources`, {
    headers,
    data: {
      code: { code_id: 'PE#AZI01', description: '' },
      type_id: types.find((t) => t.type_id === 'RTYPE001')!.id,
      name: 'Gianni',
      lastname: 'Fisco',
    },
  });
  expect(created.status(), await created.text()).toBe(201);

  await signIn(page, server, 'carla', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Anagrafica' })
    .click();
  await page.getByRole('tab', { name: 'Risorse' }).click();
  await page
    .getByRole('row')
    .filter({ hasText: 'Gianni Fisco' })
    .getByRole('button', { name: 'Fiscale' })
    .click();
  const card = page.getByRole('dialog', {
    name: 'Dati fiscali, camerali e documenti — PE#AZI01 Gianni Fisco',
  });
  await card.getByLabel('Forma giuridica').fill('Ditta individuale');
  await card.getByLabel('Liquidazione IVA').selectOption({ label: 'Trimestrale' });
  await card.getByLabel('VIES').check();
  await card.getByRole('button', { name: 'Salva profilo fiscale' }).click();
  await expect(card.getByRole('status')).toHaveText('Profilo fiscale salvato.');
  await expectAccessible(page);
  await card.getByRole('button', { name: 'Chiudi', exact: true }).click();
  await expect(card).toHaveCount(0);

  // The company's own profile is another record.
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Azienda' })
    .click();
  const panel = await openTab(page, 'Dati fiscali e camerali');
  await expect(panel.getByLabel('Forma giuridica')).not.toHaveValue('Ditta individuale');
});
