import { Boxes } from 'lucide-react';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAlerts } from '../alerts';
import { stubServer, type Route } from '../fetch-stub';
import { setLang } from '../lang';
import type { ModuleDescriptor } from '../module';
import { useSession, type User } from '../session';
import { resetUi, useUi } from '../ui';
import type { ActivityEntry, Appointment } from './api';
import {
  activityTarget,
  greeting,
  keptAppointments,
  quickAccess,
  relativeTime,
  startKey,
  stateText,
} from './home';
import { Home } from './Home';

/** A few modules as the root list describes them: screens, quick links, audit apps, documents. */
const mod = (
  id: string,
  label: string,
  over: Partial<ModuleDescriptor> = {},
): ModuleDescriptor => ({
  id,
  label,
  group: 'Moduli',
  permission: [`${id}.x.read`],
  icon: Boxes,
  apps: [id],
  ...over,
});
const MODULES: readonly ModuleDescriptor[] = [
  mod('asset', 'Anagrafica', { permission: ['asset.asset.read'], home: { rank: 3 } }),
  mod('sales', 'Vendite', {
    permission: ['sales.quote.read'],
    home: { rank: 6 },
    apps: ['sales', 'contracts'],
    documents: { Quote: 'quote', Invoice: 'invoice' },
  }),
  mod('purchasing', 'Acquisti', { documents: { GoodsReceipt: 'receipt' } }),
  mod('timesheet', 'Presenze', {
    permission: ['timesheet.punch.create', 'timesheet.site.read'],
    home: { rank: 2, permission: ['timesheet.punch.create'] },
  }),
  mod('reporting', 'Reporting', { apps: undefined }),
  mod('backup', 'Backup e Privacy', { apps: ['kuvo'] }),
];

// Tuesday 3 March 2026, 10:00 local time.
const NOW = new Date(2026, 2, 3, 10, 0);
const at = (day: number, hour: number, minute = 0) =>
  new Date(2026, 2, day, hour, minute).toISOString();

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  act(() => setLang('it'));
});

describe('greeting', () => {
  it.each([
    [0, 'Buonasera'],
    [4, 'Buonasera'],
    [5, 'Buongiorno'],
    [12, 'Buongiorno'],
    [13, 'Buon pomeriggio'],
    [17, 'Buon pomeriggio'],
    [18, 'Buonasera'],
  ])('at %d o’clock: %s', (hour, text) => {
    expect(greeting(hour)).toBe(text);
  });
});

describe('relative time', () => {
  it.each([
    [-30, 'adesso'],
    [59, 'adesso'],
    [60, '1 min fa'],
    [3599, '59 min fa'],
    [3600, '1 h fa'],
    [86399, '23 h fa'],
  ])('%d seconds ago: %s', (seconds, text) => {
    expect(relativeTime(new Date(NOW.getTime() - seconds * 1000).toISOString(), NOW)).toBe(text);
  });

  it('a day or more ago shows day and short month in the interface locale', () => {
    const value = at(1, 9);
    expect(relativeTime(value, NOW)).toBe('1 mar');
    act(() => setLang('en'));
    expect(relativeTime(value, NOW)).toBe('1 Mar');
  });
});

function appointment(id: number, start: string, end: string, over: Partial<Appointment> = {}) {
  return {
    event_id: id,
    title: `Evento ${id}`,
    start_at: start,
    end_at: end,
    all_day: false,
    color: null,
    location: null,
    calendar_name: 'Ufficio',
    ...over,
  };
}

it('reads the day of an all-day appointment in UTC, whatever the time zone', () => {
  vi.stubEnv('TZ', 'America/New_York');
  try {
    const allDay = appointment(1, '2026-03-06T00:00:00.000Z', '2026-03-07T00:00:00.000Z', {
      all_day: true,
    });
    expect(startKey(allDay)).toBe('2026-03-06');
    // A timed one starts on the local day: 19:00 of the 5th in New York.
    expect(startKey({ ...allDay, all_day: false })).toBe('2026-03-05');
  } finally {
    vi.unstubAllEnvs();
  }
});

it('keeps the appointments not over yet, in start order, at most 12', () => {
  const ended = appointment(1, at(3, 8), at(3, 9));
  const running = appointment(2, at(3, 9, 30), at(3, 10, 30));
  const later = Array.from({ length: 14 }, (_, i) =>
    appointment(10 + i, at(4 + i, 8), at(4 + i, 9)),
  );
  const kept = keptAppointments([...later.reverse(), ended, running], NOW);
  expect(kept.map((a) => a.event_id)).toEqual([2, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20]);
});

function activity(over: Partial<ActivityEntry>): ActivityEntry {
  return {
    id: 1,
    operation: 'UPDATE',
    username: 'anna',
    object_repr: 'Fattura 7',
    model_name: 'Invoice',
    object_id: 7,
    to_state: null,
    app: 'sales',
    timestamp: at(3, 9),
    ...over,
  };
}

describe('where an activity entry leads', () => {
  it.each([
    ['a document', {}, { doc: { screen: 'sales', kind: 'invoice', id: 7 } }],
    ['a deleted document: its module', { operation: 'DELETE' }, { screen: 'sales' }],
    ['a document without id: its module', { object_id: null }, { screen: 'sales' }],
    [
      'a goods receipt',
      { model_name: 'GoodsReceipt', app: 'purchasing' },
      { doc: { screen: 'purchasing', kind: 'receipt', id: 7 } },
    ],
    ['contracts: sales', { model_name: 'Contract', app: 'contracts' }, { screen: 'sales' }],
    ['system: backup', { model_name: 'Setting', app: 'kuvo' }, { screen: 'backup' }],
    ['a module without a screen: nowhere', { model_name: 'Report', app: 'reporting' }, null],
  ])('%s', (_name, over, target) => {
    expect(activityTarget(activity(over), MODULES)).toEqual(target);
  });
});

it.each([
  ['a work order status with an added one', 'IN_EXECUTION+BLOCKED', 'Esecuzione + Bloccato'],
  ['another module’s status', 'IN_PROGRESS', 'In lavorazione'],
  ['a status without a label stays as the server sent it', 'NEW_ONE', 'NEW_ONE'],
])('a reached state in words: %s', (_name, code, text) => {
  expect(stateText(code)).toBe(text);
});

it('links the modules with a rank the user may open, by rank, with their own codes', () => {
  const can = (codes: string[]) => (code: string) => codes.includes(code);
  expect(
    quickAccess(MODULES, can(['sales.quote.read', 'asset.asset.read'])).map((m) => m.id),
  ).toEqual(['asset', 'sales']);
  // The link asks for its own codes, not the sidebar's.
  expect(quickAccess(MODULES, can(['timesheet.site.read']))).toEqual([]);
  expect(
    quickAccess(MODULES, can(['timesheet.punch.create', 'purchasing.x.read'])).map((m) => m.id),
  ).toEqual(['timesheet']);
});

const base: User = {
  id: 3,
  username: 'anna',
  first_name: 'Anna',
  last_name: 'Verdi',
  job_title: 'Responsabile manutenzione',
  is_active: true,
  is_superuser: false,
  is_admin_operational: false,
  permissions: [],
  company: { id: 1, company_name: 'Officine Rossi' },
  totp_setup_required: false,
};

const ok =
  (body: unknown): Route =>
  () => ({ status: 200, body });

function renderHome(permissions: string[], routes: Record<string, Route>) {
  useSession.setState({ token: 'tok', user: { ...base, permissions } });
  const server = stubServer({ 'GET /alerts': ok([]), ...routes });
  render(<Home modules={MODULES} />);
  return server;
}

beforeEach(() => {
  resetUi();
  useAlerts.setState({ items: [], loadedAt: 0 });
});

describe('home dashboard', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
  });

  it('without calendar or attendance: the Moduli tile, own activity, no calendar request', async () => {
    const server = renderHome(['sales.quote.read', 'asset.asset.read'], {
      'GET /home/activity': ok([
        activity({
          username: '',
          operation: 'CREATE',
          object_repr: '',
          model_name: 'Quote',
          object_id: 4,
        }),
        activity({ id: 2, operation: 'DELETE' }),
      ]),
    });
    expect(screen.getByText('martedì 3 marzo 2026')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Buongiorno, Anna' })).toBeInTheDocument();
    expect(screen.getByText('Officine Rossi · Responsabile manutenzione')).toBeInTheDocument();

    const list = within(await screen.findByRole('region', { name: 'La tua attività recente' }));
    const [created, deleted] = await list.findAllByRole('listitem');
    expect(created).toHaveTextContent('sistema ha creato Quote 4');
    expect(created).toHaveTextContent('Vendite');
    expect(created).toHaveTextContent('1 h fa');
    fireEvent.click(within(created!).getByRole('button'));
    expect(useUi.getState().docRequest).toEqual({ screen: 'sales', kind: 'quote', id: 4 });
    fireEvent.click(within(deleted!).getByRole('button'));
    expect(useUi.getState()).toMatchObject({ screen: 'sales' });

    expect(screen.getByText('Moduli').parentElement).toHaveTextContent('Moduli2disponibili');
    expect(
      screen.getByText('Tutto in ordine: nessuna scadenza nei prossimi giorni.'),
    ).toBeInTheDocument();
    expect(screen.getByText('Da sistemare').parentElement).toHaveTextContent(
      'Da sistemare0nessun elemento scaduto',
    );
    expect(screen.queryByText('Prossimi appuntamenti')).toBeNull();
    expect(server.calls.map((c) => c.route).sort()).toEqual(['GET /alerts', 'GET /home/activity']);
    const quick = within(screen.getByRole('region', { name: 'Accesso rapido' }));
    expect(quick.getAllByRole('button').map((b) => b.textContent)).toEqual([
      'Anagrafica',
      'Vendite',
    ]);
  });

  it('with calendar, attendance and the audit log: agenda, presence and everyone’s activity', async () => {
    const server = renderHome(['calendar.event.read', 'timesheet.punch.create', 'audit.log.read'], {
      'GET /home/activity': () => ({ status: 500, body: { error: 'internal', message: 'No.' } }),
      'GET /calendar/events': ok([
        appointment(5, at(4, 14), at(4, 15), { location: 'Sala riunioni' }),
        appointment(1, at(3, 8), at(3, 9)),
        appointment(2, at(3, 9, 30), at(3, 10, 30), { color: '#ef4444' }),
        // All-day events come as midnight UTC of their day and of the day after.
        appointment(3, '2026-03-06T00:00:00.000Z', '2026-03-07T00:00:00.000Z', { all_day: true }),
      ]),
      'GET /timesheet/me': ok({ present: true, hours_today: 3.456, last: null }),
    });
    const agenda = within(await screen.findByRole('region', { name: 'Prossimi appuntamenti' }));
    await agenda.findByText('Evento 2');
    expect(agenda.queryByText('Evento 1')).toBeNull();
    expect(agenda.getAllByRole('heading', { level: 3 }).map((h) => h.textContent)).toEqual([
      'Oggi',
      'Domani',
      'venerdì 6 marzo',
    ]);
    expect(agenda.getByText('tutto il giorno')).toBeInTheDocument();
    expect(agenda.getByText('Sala riunioni')).toBeInTheDocument();
    fireEvent.click(agenda.getByText('Evento 2'));
    expect(useUi.getState()).toMatchObject({
      screen: 'calendar',
      calendarRequest: { eventId: 2, occurrenceStart: at(3, 9, 30) },
    });

    const { searchParams } = server.routes('GET /calendar/events')[0]!.url;
    expect(Object.fromEntries(searchParams)).toEqual({
      from: new Date(2026, 2, 3).toISOString(),
      to: new Date(2026, 2, 11).toISOString(),
      limit: '40',
    });
    expect(screen.getByText('Appuntamenti oggi').parentElement).toHaveTextContent(
      'Appuntamenti oggi1prossimo: 09:30 Evento 2',
    );
    expect(await screen.findByRole('button', { name: /In servizio · 3,5 h/ })).toBeInTheDocument();
    expect(screen.getByText('Ore oggi').parentElement).toHaveTextContent('Ore oggi3,46in servizio');
    expect(
      await screen.findByRole('region', { name: "Attività recente nell'applicazione" }),
    ).toHaveTextContent('Nessuna attività registrata.');
  });
});
