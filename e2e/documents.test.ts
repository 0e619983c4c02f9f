import type { APIRequestContext, Page } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { expectAccessible } from './axe';
import { expect, test, type Server } from './server';
import { apiSignIn, signIn } from './session';

const PASSWORD = 'password-di-prova';
const LOCATION = 'LO#DOC001';

test.beforeAll(({ server }) => {
  server.addUser('dora', PASSWORD, [
    'asset.asset.read',
    'asset.asset.create',
    'asset.asset.update',
    'documenti.documento.read',
    'documenti.documento.create',
    'documenti.documento.delete',
    'documenti.categoria.read',
    'documenti.settings.read',
  ]);
});

/** Dora's other session: a location with the given code. Returns its API helpers. */
async function setUp(request: APIRequestContext, server: Server, code: string) {
  const token = await apiSignIn(request, server, 'dora', PASSWORD);
  const headers = { Authorization: `Bearer ${token}` };
  const api = (path: string) => `${server.url}/api${path}`;
  type Node = { asset: { id: number; type: string; parent_id: number | null; version: number } };
  const find = async () => {
    const nodes = (await (await request.get(api('/asset/assets'), { headers })).json()) as Array<
      Node & { code_text: string }
    >;
    return nodes.find((n) => n.code_text === code);
  };
  if (!(await find())) {
    const reply = await request.post(api('/asset/assets'), {
      headers,
      data: {
        code: { code_id: code, description: 'Sede documenti' },
        type: 'LOC',
        cost_centre_parent_id: null,
        parent_id: null,
      },
    });
    expect(reply.status(), await reply.text()).toBe(201);
  }
  return {
    /** Gives the location another code, as another client would. */
    recode: async (next: string) => {
      const node = (await find())!;
      const reply = await request.put(api(`/asset/assets/${node.asset.id}`), {
        headers,
        data: {
          code: { code_id: next, description: 'Sede documenti ricodificata' },
          type: node.asset.type,
          parent_id: node.asset.parent_id,
          cost_centre_parent_id: null,
          version: node.asset.version,
        },
      });
      expect(reply.status(), await reply.text()).toBe(200);
    },
  };
}

async function openLocation(page: Page, server: Server, code: string) {
  await signIn(page, server, 'dora', PASSWORD);
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Anagrafica' })
    .click();
  await page.getByRole('treeitem').filter({ hasText: code }).click();
  return page.getByRole('article', { name: code.replace('LO#', 'FL#') });
}

/** A calendar date some days from today, as the date field takes it. */
function dayFromToday(days: number): string {
  const d = new Date();
  d.setDate(d.getDate() + days);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

test('attaches two chosen files to an asset, downloads one and deletes the other keeping its file', async ({
  page,
  request,
  server,
}) => {
  await setUp(request, server, LOCATION);
  const detail = await openLocation(page, server, LOCATION);
  await detail.getByRole('tab', { name: 'Documenti' }).click();
  const panel = detail.getByRole('tabpanel', { name: 'Documenti' });
  await expect(panel.getByText('Nessun allegato.')).toBeVisible();

  await panel.getByLabel('Scadenza (DURC, visura, certificati…)').fill(dayFromToday(45));
  await panel.getByLabel('tag, separati, da virgola').fill('collaudo');
  const verbale = Buffer.from('%PDF-1.4\n% verbale di collaudo\n');
  await panel.locator('input[type=file]').setInputFiles([
    { name: 'verbale.pdf', mimeType: 'application/pdf', buffer: verbale },
    { name: 'note.txt', mimeType: 'text/plain', buffer: Buffer.from('note di cantiere\n') },
  ]);
  await expect(panel.getByText('"verbale.pdf" caricato.')).toBeVisible();
  await expect(panel.getByText('"note.txt" caricato.')).toBeVisible();
  const rows = panel.getByRole('row');
  await expect(rows).toHaveCount(3);
  // The server counts the days in its own time zone: a day either side near midnight.
  for (const name of ['verbale.pdf', 'note.txt'])
    await expect(rows.filter({ hasText: name }).locator('.badge--green')).toHaveText(
      /^fra 4[4-6] gg$/,
    );
  await expectAccessible(page);

  const downloading = page.waitForEvent('download');
  await panel.getByRole('button', { name: 'Scarica verbale.pdf' }).click();
  const download = await downloading;
  expect(download.suggestedFilename()).toBe('verbale.pdf');
  expect(readFileSync((await download.path())!)).toEqual(verbale);

  // One question: only the attachment goes, the stored file stays.
  const deleting = page.waitForRequest((r) => r.method() === 'DELETE');
  await panel.getByRole('button', { name: 'Elimina note.txt' }).click();
  await page
    .getByRole('dialog', { name: 'Eliminare l\'allegato "note.txt"?' })
    .getByRole('button', { name: "Elimina solo l'allegato" })
    .click();
  expect((await deleting).url()).not.toContain('purge_file');
  await expect(rows).toHaveCount(2);

  // The archive lists what is left, in its folders.
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Documenti' })
    .click();
  const archive = page.getByRole('tabpanel', { name: 'Archivio' });
  await expect(archive.getByText('1 documenti')).toBeVisible();
  await archive.getByRole('button', { name: 'Espandi tutto' }).click();
  await expect(archive.getByRole('row').filter({ hasText: 'verbale.pdf' })).toBeVisible();
  await expectAccessible(page);
  for (const tab of ['Archiviazione', 'Categorie']) {
    await page.getByRole('tab', { name: tab }).click();
    await expect(page.getByRole('tabpanel', { name: tab })).not.toContainText('Caricamento…');
    await expectAccessible(page);
  }
});

test("shows an asset's history after it was edited", async ({ page, request, server }) => {
  const other = await setUp(request, server, 'LO#DOH001');
  await other.recode('LO#DOH002');
  const detail = await openLocation(page, server, 'LO#DOH002');
  await detail.getByRole('tab', { name: 'Storia' }).click();
  const panel = detail.getByRole('tabpanel', { name: 'Storia' });
  await expect(panel.getByRole('row').filter({ hasText: 'Modifica' }).first()).toBeVisible();
  await expect(panel.getByRole('row').filter({ hasText: 'Creazione' })).toHaveCount(1);
  await expectAccessible(page);
});
