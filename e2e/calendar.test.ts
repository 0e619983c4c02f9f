import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { expectAccessible } from './axe';
import { expect, test } from './server';
import { apiClient, apiSignIn, signIn } from './session';

const PASSWORD = 'password-di-prova';
const USER = 'calvino';
const SERIES = 'Sopralluogo settimanale Calvino';

test.beforeAll(({ server }) => {
  server.addUser(USER, PASSWORD, [
    'calendar.event.read',
    'calendar.event.create',
    'calendar.event.update',
    'calendar.event.delete',
    'calendar.calendar.create',
    'calendar.calendar.update',
    'calendar.calendar.delete',
  ]);
});

function dayKey(d: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

async function openCalendar(page: Page) {
  await page
    .getByRole('navigation', { name: 'Moduli' })
    .getByRole('button', { name: 'Calendario' })
    .click();
  await expect(page.getByRole('table', { name: 'Mese', exact: true })).toBeVisible();
}

test('an appointment of the home opens in the calendar; a weekly event in month and week views, one occurrence moved, a calendar hidden across a reload', async ({
  page,
  request,
  server,
}) => {
  const now = new Date();
  // The first Monday of next month: four weekly occurrences all fall inside that month.
  const first = new Date(now.getFullYear(), now.getMonth() + 1, 1);
  const monday = new Date(first.getFullYear(), first.getMonth(), 1 + ((8 - first.getDay()) % 7));
  const second = new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + 7);
  const today = dayKey(now);
  const tomorrow = dayKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1));

  // A second calendar with a whole day today, made elsewhere: the one the test hides. The browser
  // tests share one server: this test's calendars are private, so that no other agenda shows them.
  const { post } = apiClient(request, server, await apiSignIn(request, server, USER, PASSWORD));
  const holidays = await post('/calendar/calendars', {
    name: 'Ferie Calvino',
    color: '#dc2626',
    visibility: 'PRIVATE',
  });
  await post('/calendar/events', {
    calendar_id: holidays.id,
    title: 'Ferie di Calvino',
    all_day: true,
    start_at: `${today}T00:00:00Z`,
    end_at: `${tomorrow}T00:00:00Z`,
  });

  await signIn(page, server, USER, PASSWORD);
  // The home's appointment opens its event in the calendar.
  await page
    .getByRole('region', { name: 'Prossimi appuntamenti' })
    .getByRole('button', { name: /Ferie di Calvino/ })
    .click();
  const opened = page.getByRole('dialog', { name: 'Modifica evento' });
  await expect(opened.getByLabel('Titolo *')).toHaveValue('Ferie di Calvino');
  await expect(opened.getByLabel('Tutto il giorno')).toBeChecked();
  await opened.getByRole('button', { name: 'Annulla' }).click();
  await expect(page.getByRole('table', { name: 'Mese' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Ferie di Calvino' })).toBeVisible();
  await expectAccessible(page);

  // A calendar of one's own, made through its settings dialog.
  await page.getByRole('button', { name: 'Nuovo calendario' }).click();
  const settings = page.getByRole('dialog', { name: 'Nuovo calendario' });
  await settings.getByLabel('Nome *').fill('Cantiere Calvino');
  await settings.getByLabel("Visibilita'").selectOption({ label: 'Privato' });
  await expect(settings).toContainText('Il calendario resta solo in Keldra.');
  await expectAccessible(page);
  await settings.getByRole('button', { name: 'Salva' }).click();
  await expect(page.getByText('Calendario «Cantiere Calvino» salvato.')).toBeVisible();
  await expect(page.getByRole('checkbox', { name: 'Mostra Cantiere Calvino' })).toBeChecked();

  // A weekly series from the first Monday of next month, four times.
  await page.getByRole('button', { name: 'Successivo', exact: true }).click();
  await page
    .locator(`td[data-day="${dayKey(monday)}"]`)
    .getByRole('button', { name: /^Nuovo evento il / })
    .click();
  const dialog = page.getByRole('dialog', { name: 'Nuovo evento' });
  await dialog.getByLabel('Titolo *').fill(SERIES);
  await dialog.getByLabel('Calendario').selectOption({ label: 'Cantiere Calvino (privato)' });
  await expect(dialog.getByLabel('Ora di inizio')).toHaveValue('09:00');
  await dialog.getByLabel('Ripetizione').selectOption({ label: 'Ogni settimana' });
  await dialog.getByLabel('termina').selectOption({ label: 'dopo' });
  await dialog.getByLabel('Numero di volte').fill('4');
  await dialog.getByLabel('Luogo').fill('Cantiere nord');
  await expectAccessible(page);
  await dialog.getByRole('button', { name: 'Salva' }).click();
  await expect(page.getByText(`«${SERIES}» creato.`)).toBeVisible();

  const month = page.getByRole('table', { name: 'Mese', exact: true });
  const chips = month.getByRole('button', { name: SERIES });
  await expect(chips).toHaveCount(4);
  await expect(month.locator(`td[data-day="${dayKey(second)}"]`)).toContainText('09:00');
  await expectAccessible(page);

  // The week of the second occurrence: its day, then the week around it.
  await month
    .locator(`td[data-day="${dayKey(second)}"]`)
    .getByRole('button', { name: /^\d+ / })
    .first()
    .click();
  await expect(page.getByRole('button', { name: 'Giorno', exact: true })).toHaveAttribute(
    'aria-pressed',
    'true',
  );
  await expectAccessible(page);
  await page.getByRole('button', { name: 'Settimana', exact: true }).click();
  const week = page.locator('.timegrid');
  const block = week.getByRole('button', { name: new RegExp(SERIES) });
  await expect(block).toHaveCount(1);
  await expect(block).toContainText('09:00–10:00');
  await expectAccessible(page);

  // Moving that occurrence alone to the afternoon.
  await block.click();
  const edit = page.getByRole('dialog', { name: 'Modifica evento' });
  await expect(edit).toContainText('le modifiche valgono per tutta la serie');
  await edit.getByRole('radio', { name: 'Solo questa occorrenza' }).check();
  await expect(edit.getByLabel('Inizio', { exact: true })).toHaveValue(dayKey(second));
  await edit.getByLabel('Ora di inizio').fill('15:00');
  await expect(edit.getByLabel('Ora di fine')).toHaveValue('16:00');
  await expectAccessible(page);
  await edit.getByRole('button', { name: 'Salva' }).click();
  await expect(page.getByText(`«${SERIES}» aggiornato.`)).toBeVisible();
  await expect(block).toContainText('15:00–16:00');

  await page.getByRole('button', { name: 'Mese', exact: true }).click();
  await expect(chips).toHaveCount(4);
  await expect(month.locator(`td[data-day="${dayKey(second)}"]`)).toContainText('15:00');
  await expect(month.locator(`td[data-day="${dayKey(monday)}"]`)).toContainText('09:00');

  await page.getByRole('button', { name: 'Agenda', exact: true }).click();
  await expect(page.getByText('Cantiere nord').first()).toBeVisible();
  await expectAccessible(page);

  // Hidden, and still hidden after the page is loaded again.
  await page.getByRole('button', { name: 'Oggi', exact: true }).click();
  await page.getByRole('button', { name: 'Mese', exact: true }).click();
  await page.getByRole('checkbox', { name: 'Mostra Ferie Calvino' }).uncheck();
  await expect(page.getByRole('button', { name: 'Ferie di Calvino' })).toHaveCount(0);
  await page.reload();
  await expect(page.getByTestId('signed-in-user')).toHaveText(USER);
  await openCalendar(page);
  await expect(page.getByRole('checkbox', { name: 'Mostra Ferie Calvino' })).not.toBeChecked();
  await expect(page.getByRole('checkbox', { name: 'Mostra Cantiere Calvino' })).toBeChecked();
  await expect(page.getByRole('button', { name: 'Ferie di Calvino' })).toHaveCount(0);
  await page.getByRole('checkbox', { name: 'Mostra Ferie Calvino' }).check();
  await expect(page.getByRole('button', { name: 'Ferie di Calvino' })).toBeVisible();
});

test("a calendar's synchronisation settings: the remote account's fields, and a peer that does not answer", async ({
  page,
  request,
  server,
}) => {
  const { post } = apiClient(request, server, await apiSignIn(request, server, USER, PASSWORD));
  await post('/calendar/calendars', {
    name: 'Officina Calvino',
    color: '#0d9488',
    visibility: 'PRIVATE',
  });
  await signIn(page, server, USER, PASSWORD);
  await openCalendar(page);

  await page
    .getByRole('listitem')
    .filter({ hasText: 'Officina Calvino' })
    .getByRole('button', { name: 'Impostazioni e sincronizzazione' })
    .click();
  const dialog = page.getByRole('dialog', { name: 'Calendario «Officina Calvino»' });
  await expect(dialog.getByLabel('Nome *')).toHaveValue('Officina Calvino');
  await dialog.getByLabel('Modalità di sincronizzazione').selectOption({ label: 'Server CalDAV' });
  const find = dialog.getByRole('button', { name: 'Cerca calendari' });
  await expect(find).toBeDisabled();
  await expect(dialog.getByRole('button', { name: 'Salva' })).toBeDisabled();
  await dialog.getByLabel('Indirizzo CalDAV (server o calendario)').fill('http://127.0.0.1:9/dav/');
  await dialog.getByLabel('Utente').fill('calvino');
  await dialog.getByLabel('Password per le app').fill('password-per-le-app');
  await expectAccessible(page);

  // Nothing listens there: the dialog says so and keeps the form as it was.
  await find.click();
  await expect(dialog.getByRole('alert')).not.toBeEmpty();
  await expect(dialog.getByLabel('Utente')).toHaveValue('calvino');
  await expectAccessible(page);
  await dialog.getByRole('button', { name: 'Annulla' }).click();
  await expect(dialog).toHaveCount(0);
});

const RADICALE = '/usr/bin/radicale';

async function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.once('error', fail);
    probe.listen(0, '127.0.0.1', () => {
      const address = probe.address();
      probe.close(() => done(typeof address === 'object' && address ? address.port : 0));
    });
  });
}

function accepts(port: number): Promise<boolean> {
  return new Promise((done) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      done(true);
    });
    socket.once('error', () => done(false));
  });
}

/** A CalDAV server of the test's own, on loopback, with one account; stopped by the caller. */
async function startRadicale(user: string, password: string) {
  const dir = mkdtempSync(join(tmpdir(), 'keldra-e2e-radicale-'));
  const port = await freePort();
  writeFileSync(join(dir, 'users'), `${user}:${password}\n`);
  writeFileSync(
    join(dir, 'config'),
    [
      '[server]',
      `hosts = 127.0.0.1:${port}`,
      '[auth]',
      'type = htpasswd',
      `htpasswd_filename = ${join(dir, 'users')}`,
      'htpasswd_encryption = plain',
      'delay = 0',
      '[storage]',
      `filesystem_folder = ${join(dir, 'collections')}`,
      '[rights]',
      'type = owner_only',
      '[logging]',
      'level = warning',
      'mask_passwords = True',
      '',
    ].join('\n'),
  );
  const child: ChildProcess = spawn(RADICALE, ['-C', join(dir, 'config')], { stdio: 'ignore' });
  const stop = () => {
    child.kill('SIGTERM');
    rmSync(dir, { recursive: true, force: true });
  };
  for (let i = 0; i < 100 && !(await accepts(port)); i++) {
    await new Promise((r) => setTimeout(r, 100));
  }
  if (!(await accepts(port))) {
    stop();
    throw new Error('Radicale did not start');
  }
  return { url: `http://127.0.0.1:${port}/`, stop };
}

test('a calendar kept in step with a real CalDAV server: created there, linked, synchronised from its badge', async ({
  page,
  request,
  server,
}) => {
  const remote = await startRadicale(USER, 'password-caldav');
  try {
    const { post } = apiClient(request, server, await apiSignIn(request, server, USER, PASSWORD));
    const made = await post('/calendar/calendars', {
      name: 'Trasferte Calvino',
      color: '#7c3aed',
      visibility: 'PRIVATE',
    });
    const now = new Date();
    const start = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 10, 0);
    await post('/calendar/events', {
      calendar_id: made.id,
      title: 'Trasferta a Verona',
      start_at: start.toISOString(),
      end_at: new Date(start.getTime() + 3600_000).toISOString(),
    });

    await signIn(page, server, USER, PASSWORD);
    await openCalendar(page);
    const entry = page.getByRole('listitem').filter({ hasText: 'Trasferte Calvino' });
    await entry.getByRole('button', { name: 'Impostazioni e sincronizzazione' }).click();
    const dialog = page.getByRole('dialog', { name: 'Calendario «Trasferte Calvino»' });
    await dialog
      .getByLabel('Modalità di sincronizzazione')
      .selectOption({ label: 'Server CalDAV' });
    await dialog.getByLabel('Indirizzo CalDAV (server o calendario)').fill(remote.url);
    await dialog.getByLabel('Utente').fill(USER);
    await dialog.getByLabel('Password per le app').fill('password-caldav');

    await dialog.getByRole('button', { name: 'Cerca calendari' }).click();
    await expect(
      dialog.getByText('Accesso riuscito ma nessun calendario trovato: crearne uno nuovo.'),
    ).toBeVisible();
    await dialog.getByRole('button', { name: 'Crea nuovo sul server' }).click();
    await expect(
      dialog.getByText('Calendario «Trasferte Calvino» creato sul server: salvare per collegarlo.'),
    ).toBeVisible();
    await expect(dialog.getByLabel('Calendario remoto *')).toHaveValue(/^http:\/\/127\.0\.0\.1:/);
    await expect(dialog).toContainText(
      'Cambiando calendario remoto, i 1 eventi di questo calendario verranno inviati alla nuova destinazione.',
    );
    const remoteCalendar = await dialog.getByLabel('Calendario remoto *').inputValue();
    await expectAccessible(page);
    await dialog.getByRole('button', { name: 'Salva' }).click();
    await expect(
      page.getByText('Calendario «Trasferte Calvino» salvato: sincronizzazione avviata.'),
    ).toBeVisible();

    // The badge runs a synchronisation and says what it did; the event is on the peer by then.
    const badge = entry.getByRole('button', { name: /^CalDAV · ultima sincronizzazione/ });
    await badge.click();
    await expect(
      page.getByText(/^«Trasferte Calvino» sincronizzato: \d+ ricevuti, \d+ inviati/),
    ).toBeVisible();
    await expect(badge).toHaveAttribute(
      'title',
      /CalDAV · ultima sincronizzazione: \d{2}\/\d{2}\/\d{4}/,
    );
    const listing = await fetch(remoteCalendar, {
      method: 'PROPFIND',
      headers: {
        Depth: '1',
        Authorization: `Basic ${Buffer.from(`${USER}:password-caldav`).toString('base64')}`,
      },
    });
    expect(listing.status).toBe(207);
    expect(await listing.text()).toContain('.ics');

    await entry.getByRole('button', { name: 'Impostazioni e sincronizzazione' }).click();
    await expect(dialog.getByLabel('Password per le app')).toHaveAttribute(
      'placeholder',
      '•••••• (invariata)',
    );
    await expect(dialog).toContainText('Ultima sincronizzazione:');
    await dialog.getByRole('button', { name: 'Sincronizza ora' }).click();
    await expect(dialog.getByText(/^Ricevuti \d+, inviati \d+, eliminati \d+\.$/)).toBeVisible();
    await expectAccessible(page);
  } finally {
    remote.stop();
  }
});
