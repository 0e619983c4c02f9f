import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { APIRequestContext, Page } from '@playwright/test';
import { buildHarness, serveHarness } from './harness';
import { expect, test, type Server } from './server';
import { apiSignIn, signIn } from './session';

const PASSWORD = 'password-di-prova';
const XLSX = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
const DUPLICATE = "Esiste già un'unità di misura con questo simbolo.";

test.beforeAll(({ server }) => {
  server.addUser('marta', PASSWORD, [
    'asset.asset.read',
    'asset.um.read',
    'asset.um.create',
    'asset.um.update',
    'asset.um.delete',
    'asset.currency.read',
  ]);
  server.addUser('renzo', PASSWORD, ['asset.um.create', 'asset.um.delete']);
});

/** The server as another client sees it, signed in as renzo. */
async function otherClient(request: APIRequestContext, server: Server) {
  const token = await apiSignIn(request, server, 'renzo', PASSWORD);
  const headers = { Authorization: `Bearer ${token}` };
  return {
    symbols: async () =>
      (
        (await (await request.get(`${server.url}/api/asset/ums`, { headers })).json()) as Array<{
          symbol: string;
        }>
      ).map((u) => u.symbol),
    create: async (symbol: string, text: string) => {
      const reply = await request.post(`${server.url}/api/asset/ums`, {
        headers,
        data: { symbol, text },
      });
      expect(reply.status()).toBe(201);
    },
    importDryRun: async (name: string, buffer: Buffer) => {
      const reply = await request.post(`${server.url}/api/import/ums`, {
        headers,
        multipart: { dry_run: 'true', file: { name, mimeType: XLSX, buffer } },
      });
      expect(reply.status()).toBe(200);
      return (await reply.json()) as {
        rows: number;
        created: number;
        missing_columns: string[];
      };
    },
    workbook: async (rows: string[][]) => {
      const reply = await request.post(`${server.url}/api/export/xlsx`, {
        headers,
        data: {
          file_name: 'prova',
          sheets: [{ name: 'ums', headers: ['Simbolo', 'Descrizione'], rows }],
        },
      });
      expect(reply.status()).toBe(200);
      return reply.body();
    },
  };
}

async function openUnits(page: Page, server: Server) {
  await signIn(page, server, 'marta', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Anagrafica' })
    .click();
  // The asset tree is the first tab; the units are one click away.
  await page.getByRole('tab', { name: 'Unità di misura' }).click();
  await expect(page.getByRole('tab', { name: 'Unità di misura' })).toHaveAttribute(
    'aria-selected',
    'true',
  );
  return page.getByRole('tabpanel', { name: 'Unità di misura' });
}

const rowOf = (page: Page, symbol: string) =>
  page.getByRole('row').filter({ has: page.getByRole('cell', { name: symbol, exact: true }) });

test('the units of measure editor creates, edits, refuses a duplicate, deletes and exports a workbook that opens', async ({
  page,
  request,
  server,
}) => {
  const other = await otherClient(request, server);
  const units = await openUnits(page, server);
  const message = units.locator('.msg');

  await units.getByRole('button', { name: 'Nuovo' }).click();
  await units.getByLabel('Simbolo *').fill('m3');
  await units.getByLabel('Descrizione').fill('Metri cubi');
  await units.getByRole('button', { name: 'Crea' }).click();
  await expect(message).toHaveText('Creato.');
  await expect(rowOf(page, 'm3')).toContainText('Metri cubi');

  await rowOf(page, 'm3').getByRole('button', { name: 'Modifica' }).click();
  await expect(units.getByLabel('Simbolo *')).toHaveValue('m3');
  await units.getByLabel('Descrizione').fill('Metri cubi (mc)');
  await units.getByRole('button', { name: 'Salva' }).click();
  await expect(message).toHaveText('Salvato.');
  await expect(rowOf(page, 'm3')).toContainText('Metri cubi (mc)');

  await units.getByRole('button', { name: 'Nuovo' }).click();
  await units.getByLabel('Simbolo *').fill('m3');
  await units.getByRole('button', { name: 'Crea' }).click();
  await expect(message).toHaveText(DUPLICATE);
  await expect(message).toHaveClass(/msg--error/);
  await expect(units.getByLabel('Simbolo *')).toHaveValue('m3');
  await units.getByRole('button', { name: 'Annulla' }).click();
  expect((await other.symbols()).filter((s) => s === 'm3')).toHaveLength(1);

  // The workbook comes from the server and opens: the server reads it back as an import.
  const listed = await units.getByRole('row').count();
  const downloading = page.waitForEvent('download');
  await units.getByTitle('Esporta Excel').click();
  const download = await downloading;
  expect(download.suggestedFilename()).toBe('Unità di misura.xlsx');
  const bytes = readFileSync((await download.path())!);
  expect(bytes.subarray(0, 2).toString()).toBe('PK');
  // Every row is there already: all read, none valid.
  expect(await other.importDryRun('export.xlsx', bytes)).toMatchObject({
    rows: listed - 1,
    created: 0,
    missing_columns: [],
  });

  await rowOf(page, 'm3').getByRole('button', { name: 'Elimina' }).click();
  await page
    .getByRole('dialog', { name: 'Eliminare "m3"?' })
    .getByRole('button', { name: 'Elimina' })
    .click();
  await expect(message).toHaveText('Eliminato.');
  await expect(rowOf(page, 'm3')).toHaveCount(0);
  expect(await other.symbols()).not.toContain('m3');
});

test('a unit created by another session appears in the open list by itself', async ({
  page,
  request,
  server,
}) => {
  const other = await otherClient(request, server);
  const units = await openUnits(page, server);
  await expect(page.getByTitle('Notifiche in tempo reale attive')).toBeVisible();
  // Loaded, whatever earlier tests left in the list.
  await expect(
    units.getByRole('row').or(units.getByText('Nessun elemento.')).first(),
  ).toBeVisible();
  await other.create('hl', 'Ettolitri');
  await expect(rowOf(page, 'hl')).toContainText('Ettolitri');
});

test('a right click on a table row copies it; a field keeps the browser menu', async ({
  context,
  page,
  request,
  server,
}) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const other = await otherClient(request, server);
  await other.create('cf', 'Confezioni');
  const units = await openUnits(page, server);

  await rowOf(page, 'cf').getByRole('cell', { name: 'Confezioni' }).click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Copia la riga' }).click();
  await expect(page.getByText('Riga copiata negli appunti.')).toBeVisible();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('cf\tConfezioni\t');
  await expect(page.getByRole('menu')).toHaveCount(0);

  await units.getByRole('button', { name: 'Nuovo' }).click();
  await units.getByLabel('Simbolo *').click({ button: 'right' });
  await expect(page.getByRole('menu')).toHaveCount(0);
});

test('the import dialog checks a workbook without writing, lists the refused rows, then imports', async ({
  page,
  request,
  server,
}) => {
  const other = await otherClient(request, server);
  const harness = await buildHarness();
  try {
    await serveHarness(page, server.url, harness);
    await signIn(page, server, 'marta', PASSWORD);
    await other.create('t', 'Tonnellate');
    const sheet = join(harness, 'unita.xlsx');
    writeFileSync(
      sheet,
      await other.workbook([
        ['t', 'Tonnellate'],
        ['', 'senza simbolo'],
        ['cm', 'Centimetri'],
        ['cm', 'doppione nel foglio'],
      ]),
    );

    await page.goto('/harness/import-dialog.html');
    await page.getByRole('button', { name: 'Importa' }).click();
    const dialog = page.getByRole('dialog', {
      name: 'Importa unità di misura da Excel',
    });
    await dialog.getByLabel('File Excel').setInputFiles(sheet);
    await dialog.getByRole('button', { name: 'Verifica' }).click();
    await expect(dialog.locator('.msg')).toHaveText('Verifica: 1 righe valide, 3 con errori su 4.');
    await expect(dialog.locator('.msg')).toHaveClass(/msg--error/);
    await expect(dialog.getByRole('row')).toHaveText([
      'RigaErrore',
      `2${DUPLICATE}`,
      /^3.*Simbolo/,
      `5${DUPLICATE}`,
    ]);
    expect(await other.symbols()).not.toContain('cm');

    await dialog.getByRole('button', { name: 'Importa' }).click();
    await page
      .getByRole('dialog', { name: 'Importare le righe valide?' })
      .getByRole('button', { name: 'Importa' })
      .click();
    await expect(dialog.locator('.msg')).toHaveText('Importate 1 righe, 3 errori su 4.');
    await expect(page.getByTestId('imports')).toHaveText('1');
    expect(await other.symbols()).toContain('cm');
  } finally {
    rmSync(harness, { recursive: true, force: true });
  }
});
