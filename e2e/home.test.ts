import { expect, test } from './server';
import { apiSignIn, signIn } from './session';

const PASSWORD = 'password-di-prova';

test.beforeAll(({ server }) => {
  server.addUser('rita', PASSWORD, ['asset.asset.read', 'asset.um.create']);
  server.addUser('teo', PASSWORD, ['asset.um.create']);
  server.addUser('paola', PASSWORD, ['timesheet.punch.create']);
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
