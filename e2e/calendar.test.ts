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

test('a weekly event in month and week views, one occurrence moved, a calendar hidden across a reload', async ({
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
  await openCalendar(page);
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
