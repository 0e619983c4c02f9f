import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubServer, type Route } from '../core/fetch-stub';
import { signInAs } from '../core/test-session';
import type { Calendar, Choices, EventDetail } from './api';
import { CalendarScreen } from './CalendarScreen';
import { EventDialog } from './EventDialog';
import { HIDDEN_KEY } from './hidden';
import { SettingsDialog } from './SettingsDialog';

const ok =
  (body: unknown, status = 200): Route =>
  () => ({ status, body });

const CHOICES: Choices = {
  statuses: [['CONFIRMED', 'Confermato']],
  roles: [['REQ-PARTICIPANT', 'Partecipante']],
  attendee_statuses: [['NEEDS-ACTION', 'In attesa']],
  visibilities: [
    ['COMPANY', 'Azienda'],
    ['PRIVATE', 'Privato'],
  ],
  sync_modes: [
    ['NONE', 'Nessuna'],
    ['NEXTCLOUD', 'Nextcloud'],
    ['CALDAV', 'Server CalDAV'],
  ],
  nextcloud_available: true,
};

function calendar(over: Partial<Calendar>): Calendar {
  return {
    id: 1,
    name: 'Ufficio',
    description: '',
    color: '#2563eb',
    visibility: 'COMPANY',
    can_manage: true,
    timezone: 'Europe/Rome',
    sync_mode: 'NONE',
    caldav_url: '',
    caldav_user: '',
    password_set: false,
    sync_interval_minutes: 15,
    last_sync_at: null,
    last_sync_status: '',
    last_sync_error: '',
    pending_changes: 0,
    events_count: 0,
    version: 1,
    ...over,
  };
}

const CALENDARS = [calendar({}), calendar({ id: 2, name: 'Cantiere', color: '#16a34a' })];

function detail(over: Partial<EventDetail['event']> = {}): EventDetail {
  return {
    event: {
      id: 9,
      calendar_id: 1,
      title: 'Riunione',
      description: '',
      location: '',
      url: '',
      categories: '',
      all_day: false,
      start_at: '2026-03-02T08:00:00Z',
      end_at: '2026-03-02T09:00:00Z',
      status: 'CONFIRMED',
      busy: true,
      rrule: '',
      recurrence_id: null,
      reminder_minutes: null,
      version: 2,
      organizer_email: '',
      organizer_name: '',
      dirty: false,
      ...over,
    },
    attendees: [],
    attachments: [],
    can_edit: true,
    calendar_name: 'Ufficio',
    created_by_name: 'Ada Riva',
    synced: false,
  };
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.unstubAllGlobals());

describe('calendar screen', () => {
  it('asks only for the calendars shown, "0" when all are hidden, and keeps the choice', async () => {
    signInAs(['calendar.event.read']);
    localStorage.setItem(HIDDEN_KEY, '[2]');
    const server = stubServer({
      'GET /calendar/choices': ok(CHOICES),
      'GET /calendar/calendars': ok(CALENDARS),
      'GET /calendar/events': ok([]),
    });
    render(<CalendarScreen />);
    const shown = await screen.findByRole('checkbox', { name: 'Mostra Ufficio' });
    expect(screen.getByRole('checkbox', { name: 'Mostra Cantiere' })).not.toBeChecked();
    await waitFor(() => expect(server.routes('GET /calendar/events')).toHaveLength(1));
    expect(server.routes('GET /calendar/events')[0]!.url.searchParams.get('calendar_ids')).toBe(
      '1',
    );
    // Without the right to create, no new event is offered.
    expect(screen.queryByRole('button', { name: 'Nuovo evento' })).toBeNull();

    fireEvent.click(shown);
    await waitFor(() => expect(server.routes('GET /calendar/events')).toHaveLength(2));
    expect(server.routes('GET /calendar/events')[1]!.url.searchParams.get('calendar_ids')).toBe(
      '0',
    );
    expect(localStorage.getItem(HIDDEN_KEY)).toBe('[2,1]');

    fireEvent.click(screen.getByRole('checkbox', { name: 'Mostra Cantiere' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Mostra Ufficio' }));
    await waitFor(() => expect(server.routes('GET /calendar/events')).toHaveLength(4));
    expect(server.routes('GET /calendar/events')[3]!.url.searchParams.has('calendar_ids')).toBe(
      false,
    );
  });

  it('says which series the server left out of the range', async () => {
    signInAs(['calendar.event.read']);
    const leftOut = 'La serie «Turno» non è mostrata: correggerla.';
    stubServer({
      'GET /calendar/choices': ok(CHOICES),
      'GET /calendar/calendars': ok(CALENDARS),
      // The header travels as ASCII JSON, as the server writes it.
      'GET /calendar/events': () => ({
        status: 200,
        body: [],
        headers: {
          'X-Warnings': JSON.stringify([leftOut]).replace(
            /[^\x20-\x7e]/g,
            (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`,
          ),
        },
      }),
    });
    render(<CalendarScreen />);
    expect(await screen.findByText(leftOut)).toHaveAttribute('role', 'alert');
  });
});

describe('event dialog', () => {
  it('sends the weekly rule the repeat editor builds, and reports the new event', async () => {
    signInAs(['calendar.event.read', 'calendar.event.create']);
    const server = stubServer({
      'GET /calendar/people': ok([]),
      'POST /calendar/events': ok(detail({ rrule: 'FREQ=WEEKLY;COUNT=3;BYDAY=MO,WE' }), 201),
    });
    const onClose = vi.fn();
    render(
      <EventDialog
        target={{ calendarId: 2, start: new Date(2026, 2, 2, 10, 0) }}
        calendars={CALENDARS}
        choices={CHOICES}
        onClose={onClose}
      />,
    );
    const dialog = screen.getByRole('dialog', { name: 'Nuovo evento' });
    const save = within(dialog).getByRole('button', { name: 'Salva' });
    expect(save).toBeDisabled();
    fireEvent.change(within(dialog).getByLabelText('Titolo *'), { target: { value: ' Turno ' } });
    fireEvent.change(within(dialog).getByLabelText('Ripetizione'), { target: { value: 'WEEKLY' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Mer' }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Lun' }));
    fireEvent.change(within(dialog).getByLabelText('termina'), { target: { value: 'count' } });
    fireEvent.change(within(dialog).getByLabelText('Numero di volte'), { target: { value: '3' } });
    fireEvent.click(save);
    await waitFor(() =>
      expect(onClose).toHaveBeenCalledWith({ ok: true, text: '«Turno» creato.' }),
    );
    expect(server.routes('POST /calendar/events')[0]!.body).toMatchObject({
      calendar_id: 2,
      title: 'Turno',
      rrule: 'FREQ=WEEKLY;COUNT=3;BYDAY=MO,WE',
      start_at: new Date(2026, 2, 2, 10, 0).toISOString(),
      end_at: new Date(2026, 2, 2, 11, 0).toISOString(),
      reminder_minutes: null,
    });
  });

  it('keeps the edits and shows the server message when someone else changed the event', async () => {
    signInAs(['calendar.event.read', 'calendar.event.update']);
    stubServer({
      'GET /calendar/people': ok([]),
      'GET /calendar/events/9': ok(detail()),
      'PUT /calendar/events/9': ok(
        { error: 'conflict', message: "L'evento è stato modificato da un altro utente." },
        409,
      ),
    });
    const onClose = vi.fn();
    render(
      <EventDialog
        target={{ eventId: 9 }}
        calendars={CALENDARS}
        choices={CHOICES}
        onClose={onClose}
      />,
    );
    const title = await screen.findByLabelText('Titolo *');
    fireEvent.change(title, { target: { value: 'Riunione spostata' } });
    fireEvent.click(screen.getByRole('button', { name: 'Salva' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      "L'evento è stato modificato da un altro utente.",
    );
    expect(title).toHaveValue('Riunione spostata');
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('calendar settings dialog', () => {
  it('uses the archive account with empty credentials, and names a new remote calendar "Keldra"', async () => {
    signInAs(['calendar.event.read', 'calendar.calendar.create']);
    const server = stubServer({
      'POST /calendar/caldav/create': ok(
        { url: 'https://cloud.example.org/remote.php/dav/calendars/ada/keldra/' },
        201,
      ),
    });
    render(<SettingsDialog calendar={null} choices={CHOICES} onClose={vi.fn()} />);
    fireEvent.change(screen.getByLabelText('Modalità di sincronizzazione'), {
      target: { value: 'CALDAV' },
    });
    fireEvent.change(screen.getByLabelText('Utente'), { target: { value: 'ada' } });
    fireEvent.change(screen.getByLabelText('Password per le app'), {
      target: { value: 'segreta' },
    });
    fireEvent.change(screen.getByLabelText('Modalità di sincronizzazione'), {
      target: { value: 'NEXTCLOUD' },
    });
    expect(screen.getByLabelText("Usa l'account Nextcloud dell'archivio documenti")).toBeChecked();
    expect(screen.queryByLabelText('Utente')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Crea nuovo sul server' }));
    expect(
      await screen.findByText('Calendario «Keldra» creato sul server: salvare per collegarlo.'),
    ).toBeVisible();
    expect(server.routes('POST /calendar/caldav/create')[0]!.body).toEqual({
      mode: 'NEXTCLOUD',
      url: '',
      user: '',
      password: '',
      calendar_id: null,
      name: 'Keldra',
      color: '#2563eb',
    });
    expect(screen.getByLabelText('Nome *')).toHaveValue('Keldra');
    expect(screen.getByLabelText('Calendario remoto *')).toHaveValue(
      'https://cloud.example.org/remote.php/dav/calendars/ada/keldra/',
    );
  });

  it('shows a synchronised calendar its state, and warns only when the remote side changes', () => {
    signInAs(['calendar.event.read', 'calendar.calendar.update']);
    stubServer({});
    const synced = calendar({
      sync_mode: 'NEXTCLOUD',
      caldav_url: 'https://cloud.example.org/remote.php/dav/calendars/ada/ufficio/',
      caldav_user: 'ada',
      password_set: true,
      last_sync_status: 'ERROR',
      last_sync_error: 'Password errata',
      pending_changes: 2,
      events_count: 7,
    });
    render(<SettingsDialog calendar={synced} choices={CHOICES} onClose={vi.fn()} />);
    expect(screen.getByLabelText('Indirizzo del server Nextcloud')).toHaveValue(
      'https://cloud.example.org',
    );
    expect(screen.getByLabelText('Password per le app')).toHaveAttribute(
      'placeholder',
      '•••••• (invariata)',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Colore #dc2626' }));
    expect(
      screen.getByText(/Ultima sincronizzazione: mai \(ERROR\) · 2 modifiche da inviare/),
    ).toBeVisible();
    expect(screen.getByText('Password errata')).toBeVisible();
    expect(screen.queryByText(/Cambiando calendario remoto/)).toBeNull();

    fireEvent.change(screen.getByLabelText('Utente'), { target: { value: 'bruno' } });
    expect(
      screen.getByText(
        'Cambiando calendario remoto, i 7 eventi di questo calendario verranno inviati alla nuova destinazione.',
      ),
    ).toBeVisible();
    expect(screen.queryByRole('button', { name: 'Sincronizza ora' })).toBeNull();
  });

  it('shows the state of the run it just made after "Sincronizza ora"', async () => {
    signInAs(['calendar.event.read', 'calendar.calendar.update']);
    const before = calendar({
      sync_mode: 'CALDAV',
      caldav_url: 'https://dav.example.org/ada/ufficio/',
      caldav_user: 'ada',
      password_set: true,
      last_sync_status: 'ERROR',
      last_sync_error: 'Server CalDAV non raggiungibile',
      pending_changes: 2,
    });
    const after = { ...before, last_sync_status: 'OK', last_sync_error: '', pending_changes: 0 };
    const server = stubServer({
      'POST /calendar/calendars/1/sync': ok({
        pulled: 0,
        pushed: 2,
        deleted_local: 0,
        deleted_remote: 0,
        conflicts: 0,
        errors: [],
      }),
      'GET /calendar/calendars/1': ok(after),
    });
    render(<SettingsDialog calendar={before} choices={CHOICES} onClose={vi.fn()} />);
    expect(screen.getByText('Server CalDAV non raggiungibile')).toBeVisible();
    fireEvent.click(screen.getByRole('button', { name: 'Sincronizza ora' }));
    await waitFor(() =>
      expect(screen.getByText(/Ultima sincronizzazione: mai \(OK\)/)).toBeVisible(),
    );
    expect(screen.queryByText('Server CalDAV non raggiungibile')).toBeNull();
    expect(screen.queryByText(/modifiche da inviare/)).toBeNull();
    expect(server.routes('GET /calendar/calendars/1')).toHaveLength(1);
  });
});
