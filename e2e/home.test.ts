import { expect, test } from './server';
import { apiSignIn, signIn } from './session';

const PASSWORD = 'password-di-prova';

test.beforeAll(({ server }) => {
  server.addUser('rita', PASSWORD, ['asset.asset.read', 'asset.um.create']);
  server.addUser('teo', PASSWORD, ['asset.um.create']);
  server.addUser('paola', PASSWORD, ['timesheet.punch.create']);
  const planner = ['calendar.event.read', 'calendar.event.create', 'calendar.calendar.create'];
  server.addUser('carmela', PASSWORD, planner);
  server.addUser('dario', PASSWORD, planner);
});

test("the home dashboard shows the signed-in user's own activity", async ({
  page,
  request,
  server,
}) => {
  for (const [user, symbol] of [
    ['rita', 'lt'],
    ['teo', 'pz'],
  ] as const) {
    const token = await apiSignIn(request, server, user, PASSWORD);
    const created = await request.post(`${server.url}/api/asset/ums`, {
      headers: { Authorization: `Bearer ${token}` },
      data: { symbol, text: `Unità ${symbol}` },
    });
    expect(created.status()).toBe(201);
  }

  await signIn(page, server, 'rita', PASSWORD);
  await expect(page.getByRole('heading', { level: 1 })).toHaveText(
    /^(Buongiorno|Buon pomeriggio|Buonasera), rita$/,
  );
  const activity = page.getByRole('region', { name: 'La tua attività recente' });
  const entries = activity.getByRole('listitem');
  await expect(entries).toHaveCount(1);
  await expect(entries.first()).toContainText('rita ha creato lt');
  await expect(entries.first()).toContainText('Anagrafica');
  await expect(entries.first()).toContainText('adesso');
  await expect(page.getByText('Attività recenti', { exact: true }).locator('..')).toContainText(
    'Attività recenti1',
  );
  await expect(page.getByRole('region', { name: 'Avvisi e scadenze' })).toContainText(
    'Tutto in ordine: nessuna scadenza nei prossimi giorni.',
  );

  // A unit of measure belongs to the master data: the entry leads there.
  await entries.first().getByRole('button').click();
  await expect(
    page.getByRole('navigation').getByRole('button', { name: 'Anagrafica' }),
  ).toHaveAttribute('aria-current', 'page');
});

test('the home shows whether one is at work, from the server\'s own punches', async ({
  page,
  request,
  server,
}) => {
  await signIn(page, server, 'paola', PASSWORD);
  await expect(page.getByRole('button', { name: "Timbra l'entrata" })).toBeVisible();
  await expect(page.getByText('Ore oggi').locator('..')).toContainText('fuori servizio');

  // A punch without a position is still a punch (it is recorded as manual).
  const token = await apiSignIn(request, server, 'paola', PASSWORD);
  const punched = await request.post(`${server.url}/api/timesheet/punch`, {
    headers: { Authorization: `Bearer ${token}` },
    data: { kind: 'IN' },
  });
  expect(punched.status()).toBe(201);
  await page.reload();
  await expect(page.getByRole('button', { name: /^In servizio · 0(,0+)? h$/ })).toBeVisible();
  await expect(page.getByText('Ore oggi').locator('..')).toContainText('in servizio');
});

test("the home's agenda shows today's real events, and none of another person's private calendar", async ({
  page,
  request,
  server,
}) => {
  const now = new Date();
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const day = (d: Date) =>
    `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  const tomorrow = new Date(midnight.getFullYear(), midnight.getMonth(), midnight.getDate() + 1);

  async function add(
    user: string,
    calendar: Record<string, unknown>,
    events: Record<string, unknown>[],
  ) {
    const headers = {
      Authorization: `Bearer ${await apiSignIn(request, server, user, PASSWORD)}`,
    };
    const made = await request.post(`${server.url}/api/calendar/calendars`, {
      headers,
      data: calendar,
    });
    expect(made.status()).toBe(201);
    const calendarId = ((await made.json()) as { id: number }).id;
    for (const event of events) {
      const reply = await request.post(`${server.url}/api/calendar/events`, {
        headers,
        data: { calendar_id: calendarId, ...event },
      });
      expect(reply.status()).toBe(201);
    }
  }
  // Running now, begun today; and a whole day today, which comes first.
  await add('carmela', { name: 'Reparto', color: '#16a34a' }, [
    {
      title: 'Riunione di reparto',
      location: 'Sala A',
      start_at: new Date(Math.max(midnight.getTime(), now.getTime() - 30 * 60_000)).toISOString(),
      end_at: new Date(now.getTime() + 2 * 3600_000).toISOString(),
    },
    {
      title: 'Inventario di magazzino',
      all_day: true,
      start_at: `${day(midnight)}T00:00:00Z`,
      end_at: `${day(tomorrow)}T00:00:00Z`,
    },
  ]);
  await add('dario', { name: 'Agenda di Dario', visibility: 'PRIVATE' }, [
    {
      title: 'Appuntamento riservato',
      all_day: true,
      start_at: `${day(midnight)}T00:00:00Z`,
      end_at: `${day(tomorrow)}T00:00:00Z`,
    },
  ]);

  await signIn(page, server, 'carmela', PASSWORD);
  await expect(page.getByText('Appuntamenti oggi', { exact: true }).locator('..')).toContainText(
    'Appuntamenti oggi2prossimo: tutto il giorno Inventario di magazzino',
  );
  const agenda = page.getByRole('region', { name: 'Prossimi appuntamenti' });
  await expect(agenda.getByRole('heading', { level: 3 })).toHaveText(['Oggi']);
  const items = agenda.getByRole('listitem');
  await expect(items).toHaveCount(2);
  await expect(items.nth(0)).toContainText('tutto il giorno');
  await expect(items.nth(0)).toContainText('Inventario di magazzino');
  await expect(items.nth(0)).toContainText('Reparto');
  await expect(items.nth(1)).toContainText('Riunione di reparto');
  await expect(items.nth(1)).toContainText('Sala A');
  await expect(agenda).not.toContainText('Appuntamento riservato');
});
