import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, stubServer, type Reply, type Route } from '../core/fetch-stub';
import { answerDialog } from '../core/test-dialogs';
import { signInAs } from '../core/test-session';
import type { OwnStatus, TimesheetChoices } from './api';
import { at, location, punch } from './fixture';
import { Register } from './Register';
import { TimesheetScreen } from './TimesheetScreen';

const ok =
  (body: unknown): Route =>
  () => ({ status: 200, body });

const CHOICES: TimesheetChoices = {
  can_approve_entries: false,
  can_manage_punches: true,
  can_delete_punches: false,
};

const ABSENT: OwnStatus = { present: false, hours_today: 0, last: null, today: [] };
const PRESENT: OwnStatus = {
  present: true,
  hours_today: '1.5',
  last: punch(),
  today: [punch()],
};

/** A device that answers with this fix, or fails with this error code. */
function stubPosition(answer: { latitude: number; longitude: number; accuracy: number } | number) {
  Object.defineProperty(navigator, 'geolocation', {
    configurable: true,
    value: {
      getCurrentPosition: (
        yes: (p: { coords: object }) => void,
        no: (e: { code: number; PERMISSION_DENIED: number }) => void,
      ) =>
        typeof answer === 'number'
          ? no({ code: answer, PERMISSION_DENIED: 1 })
          : yes({ coords: answer }),
    },
  });
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const tabNames = () => screen.queryAllByRole('tab').map((t) => t.textContent);

describe('the tabs of Presenze', () => {
  it.each<[string, string[], Reply, string[]]>([
    [
      'a person who punches and sees the sites',
      ['timesheet.punch.create', 'timesheet.punch.read'],
      { status: 200, body: { ...CHOICES, can_manage_punches: false } },
      ['Timbra', 'Luoghi di lavoro'],
    ],
    [
      'a manager of the register',
      ['timesheet.punch.create', 'timesheet.punch.read'],
      { status: 200, body: CHOICES },
      ['Timbra', 'Timbrature', 'Luoghi di lavoro'],
    ],
    [
      'choices that fail keep their tabs hidden',
      ['timesheet.punch.read'],
      { status: 500, body: { error: 'x' } },
      ['Luoghi di lavoro'],
    ],
  ])('%s', async (_, permissions, choices, tabs) => {
    signInAs(permissions);
    const server = stubServer({
      'GET /timesheet/choices': () => choices,
      'GET /timesheet/me': ok(ABSENT),
      'GET /timesheet/locations': ok([]),
    });
    render(<TimesheetScreen />);
    await waitFor(() => expect(server.routes('GET /timesheet/choices')).toHaveLength(1));
    await waitFor(() => expect(tabNames()).toEqual(tabs));
    expect(screen.getByRole('tab', { name: tabs[0] })).toHaveAttribute('aria-selected', 'true');
  });

  it('shows the register only once the choices arrived', async () => {
    signInAs(['timesheet.punch.create']);
    const choices = deferred<Reply>();
    stubServer({
      'GET /timesheet/choices': () => choices.promise,
      'GET /timesheet/me': ok(ABSENT),
    });
    render(<TimesheetScreen />);
    await screen.findByText('Fuori servizio');
    expect(tabNames()).toEqual(['Timbra']);
    choices.resolve({ status: 200, body: CHOICES });
    await waitFor(() => expect(tabNames()).toEqual(['Timbra', 'Timbrature']));
  });
});

describe('punching', () => {
  const renderPunch = (routes: Record<string, Route>) => {
    signInAs(['timesheet.punch.create']);
    return stubServer({
      'GET /timesheet/choices': ok(CHOICES),
      'GET /timesheet/locations': ok([location()]),
      ...routes,
    });
  };

  it('lets a present person leave, warns when away from the zone, then swaps the buttons', async () => {
    stubPosition({ latitude: 45.47123, longitude: 9.2, accuracy: 18.4 });
    let status = PRESENT;
    const server = renderPunch({
      'GET /timesheet/me': () => ({ status: 200, body: status }),
      'POST /timesheet/punch': () => {
        status = { ...ABSENT, last: punch({ kind: 'OUT', punched_at: at(17, 30) }) };
        return {
          status: 201,
          body: punch({ kind: 'OUT', punched_at: at(17, 30), in_area: false, distance_m: 840 }),
        };
      },
    });
    render(<TimesheetScreen />);
    const entry = await screen.findByRole('button', { name: 'Entrata' });
    expect(entry).toBeDisabled();
    expect(screen.getByText('Ultima: entrata alle 08:05 · AR#P101 Reparto presse (13/12/2026)'));

    fireEvent.click(screen.getByRole('button', { name: 'Uscita' }));
    const warning = await screen.findByRole('alert');
    expect(warning).toHaveTextContent(
      'Uscita registrata alle 17:30 (posizione ±18 m) · AR#P101 Reparto presse — attenzione: sei a 840 m dalla zona di lavoro.',
    );
    // The automatic location sends no location member at all.
    expect(server.routes('POST /timesheet/punch')[0]?.body).toEqual({
      kind: 'OUT',
      client_kind: 'DESKTOP',
      latitude: 45.47123,
      longitude: 9.2,
      accuracy_m: 18.4,
    });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Uscita' })).toBeDisabled());
    expect(screen.getByRole('button', { name: 'Entrata' })).toBeEnabled();
    expect(screen.getByText('45.47123, 9.20000 (±18 m)')).toBeInTheDocument();
  });

  it('asks before punching without a position, and sends nothing when declined', async () => {
    stubPosition(1);
    const server = renderPunch({ 'GET /timesheet/me': ok(ABSENT) });
    render(<TimesheetScreen />);
    fireEvent.click(await screen.findByRole('button', { name: 'Entrata' }));
    const dialog = await screen.findByRole('dialog', { name: 'Timbrare senza posizione?' });
    expect(dialog).toHaveTextContent('Permesso di posizione negato.');
    await answerDialog('Timbrare senza posizione?', 'Annulla');
    await waitFor(() => expect(screen.getByRole('button', { name: 'Entrata' })).toBeEnabled());
    expect(server.routes('POST /timesheet/punch')).toHaveLength(0);
  });

  it('sends the chosen location, and a manual correction needs its reason', async () => {
    stubPosition(2);
    const server = renderPunch({
      'GET /timesheet/me': ok(ABSENT),
      'POST /timesheet/punch': ok(punch({ method: 'MANUAL', in_area: null, latitude: null })),
      'POST /timesheet/punches/manual': ok({}),
    });
    render(<TimesheetScreen />);
    const picker = await screen.findByLabelText('Luogo di lavoro (area o linea)');
    fireEvent.focus(picker);
    await screen.findByText('Reparto presse');
    // From the automatic choice down to the first location, by keyboard.
    fireEvent.keyDown(picker, { key: 'ArrowDown' });
    fireEvent.keyDown(picker, { key: 'Enter' });
    expect(screen.getByText('LO#STB001 / PR#V101 / AR#P101 · raggio 150 m')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Entrata' }));
    await answerDialog('Timbrare senza posizione?', 'Timbra senza posizione');
    expect(await screen.findByRole('status')).toHaveTextContent(
      'Entrata registrata alle 08:05 (senza posizione) · AR#P101 Reparto presse.',
    );
    expect(server.routes('POST /timesheet/punch')[0]?.body).toEqual({
      kind: 'IN',
      client_kind: 'DESKTOP',
      location_id: 7,
    });

    fireEvent.click(screen.getByRole('button', { name: 'Ho dimenticato una timbratura' }));
    fireEvent.change(screen.getByLabelText('Data e ora'), {
      target: { value: '2026-12-13T07:55' },
    });
    const add = screen.getByRole('button', { name: 'Aggiungi' });
    expect(add).toBeDisabled();
    fireEvent.change(screen.getByLabelText('Motivo *'), { target: { value: 'telefono scarico' } });
    fireEvent.click(add);
    expect(
      await screen.findByText(
        'Timbratura aggiunta: il responsabile la vede come correzione manuale.',
      ),
    ).toBeInTheDocument();
    expect(server.routes('POST /timesheet/punches/manual')[0]?.body).toEqual({
      kind: 'OUT',
      punched_at: at(7, 55),
      location_id: 7,
      notes: 'telefono scarico',
    });
  });
});

describe('the punch register', () => {
  it('filters by person, and voids only with a reason', async () => {
    signInAs(['timesheet.punch.read']);
    const server = stubServer({
      'GET /timesheet/people': ok([{ id: 4, full_name: '', username: 'bruno' }]),
      'GET /timesheet/punches': ok([
        punch(),
        punch({ id: 2, voided_at: at(9, 0), void_reason: 'doppia', kind: 'OUT' }),
      ]),
      'POST /timesheet/punches/1/void': ok({}),
    });
    render(<Register choices={CHOICES} />);
    const table = await screen.findByRole('table');
    expect(within(table).getByText('annullata: doppia').closest('tr')).toHaveClass('is-inactive');
    expect(within(table).getAllByRole('link', { name: '45.46420, 9.19000' })[0]).toHaveAttribute(
      'href',
      'https://www.openstreetmap.org/?mlat=45.4642&mlon=9.19#map=17/45.4642/9.19',
    );
    // Deleting belongs to whoever the choices allow.
    expect(screen.queryByRole('button', { name: 'Elimina (non compare più)' })).toBeNull();

    fireEvent.change(screen.getByLabelText('Dipendente'), { target: { value: '4' } });
    await waitFor(() =>
      expect(server.routes('GET /timesheet/punches').at(-1)?.url.search).toBe('?user_id=4'),
    );
    expect(server.routes('GET /timesheet/punches')[0]?.url.search).toBe('');

    const [voidButton] = screen.getAllByRole('button', { name: 'Annulla' });
    fireEvent.click(voidButton!);
    const dialog = screen.getByRole('dialog');
    const reason = within(dialog).getByLabelText(
      'Annullare la timbratura di Bruno Sala delle 08:05? Motivo:',
    );
    const confirm = within(dialog).getByRole('button', { name: 'Annulla la timbratura' });
    fireEvent.change(reason, { target: { value: '   ' } });
    expect(confirm).toBeDisabled();
    fireEvent.change(reason, { target: { value: 'errore' } });
    fireEvent.click(confirm);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(server.routes('POST /timesheet/punches/1/void')[0]?.body).toEqual({ reason: 'errore' });
  });
});
