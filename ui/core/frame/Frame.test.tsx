import { Boxes, CalendarDays, Clock, HardDrive } from 'lucide-react';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubServer, type Route } from '../fetch-stub';
import { setLang } from '../lang';
import type { ModuleDescriptor } from '../module';
import { useSession, type User } from '../session';
import { useUi } from '../ui';
import { Frame } from './Frame';

// The frame is tested with stand-in screens: one that fails while `failing` is set.
const failing = vi.hoisted(() => ({ on: false }));
vi.mock('../home/Home', () => ({ Home: () => <p data-testid="screen">home</p> }));

const standIn = (id: string) =>
  function StandIn() {
    if (id === 'asset' && failing.on) throw new Error('lista non disponibile');
    return <p data-testid="screen">{id}</p>;
  };

const MODULES: readonly ModuleDescriptor[] = [
  {
    id: 'asset',
    label: 'Anagrafica',
    group: 'Moduli',
    permission: ['asset.asset.read'],
    icon: Boxes,
    view: standIn('asset'),
  },
  {
    id: 'timesheet',
    label: 'Presenze',
    group: 'Moduli',
    permission: ['timesheet.site.read'],
    icon: Clock,
    view: standIn('timesheet'),
  },
  // Not built yet: no view.
  {
    id: 'calendar',
    label: 'Calendario',
    group: 'Trasversali',
    permission: ['timesheet.site.read'],
    icon: CalendarDays,
  },
  {
    id: 'backup',
    label: 'Backup e Privacy',
    group: 'Sistema',
    permission: [],
    icon: HardDrive,
    superuser: true,
  },
];

const anna: User = {
  id: 3,
  username: 'anna',
  first_name: 'Anna',
  last_name: 'Verdi',
  job_title: '',
  is_active: true,
  is_superuser: false,
  is_admin_operational: false,
  permissions: ['timesheet.site.read', 'asset.asset.read'],
  company: { id: 1, company_name: 'Officine Rossi' },
  totp_setup_required: false,
};

const health =
  (api_version: number): Route =>
  () => ({
    status: 200,
    body: { api_version, server_version: '1.0.7', project_name: 'K', maintenance_mode: false },
  });

beforeEach(() => {
  useSession.setState({ token: 'tok', user: anna, theme: 'light', terminalId: '' });
  failing.on = false;
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  act(() => setLang('it'));
});

function sidebar() {
  return within(screen.getByRole('navigation', { name: 'Moduli' }));
}

describe('frame', () => {
  it('shows the visible entries, switches screens from the sidebar and marks the current one', () => {
    stubServer({ 'GET /health': health(1) });
    render(<Frame user={anna} modules={MODULES} />);
    expect(
      sidebar()
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['Home', 'Anagrafica', 'Presenze', 'Calendario']);
    expect(screen.getByText('Terminale: —')).toBeInTheDocument();
    expect(screen.getByText('Officine Rossi')).toBeInTheDocument();
    expect(screen.getByTestId('screen')).toHaveTextContent('home');

    fireEvent.click(sidebar().getByRole('button', { name: 'Presenze' }));
    expect(screen.getByTestId('screen')).toHaveTextContent('timesheet');
    expect(sidebar().getByRole('button', { name: 'Presenze' })).toHaveAttribute(
      'aria-current',
      'page',
    );
  });

  it('a module not built yet shows its name and a plain note, an unknown screen a note too', () => {
    stubServer({});
    render(<Frame user={anna} modules={MODULES} />);
    fireEvent.click(sidebar().getByRole('button', { name: 'Calendario' }));
    expect(screen.getByRole('heading', { level: 1, name: 'Calendario' })).toBeInTheDocument();
    expect(screen.getByText('Questa sezione non è ancora disponibile.')).toBeInTheDocument();
    act(() => useUi.getState().go('nessuno'));
    expect(
      screen.getByRole('heading', { level: 1, name: 'Sezione non disponibile' }),
    ).toBeInTheDocument();
  });

  it('badges, company fallback and titles follow the user and the language', () => {
    stubServer({});
    const admin = { ...anna, is_superuser: true, is_admin_operational: true, company: null };
    render(<Frame user={admin} modules={MODULES} />);
    expect(screen.getByText('Nessuna azienda (superuser)')).toBeInTheDocument();
    expect(screen.getByText('superuser')).toBeInTheDocument();
    expect(screen.getByText('amm. operativo')).toBeInTheDocument();
    expect(screen.getByTitle('Notifiche in tempo reale non connesse')).toBeInTheDocument();

    fireEvent.change(screen.getByTitle("Lingua dell'interfaccia"), { target: { value: 'en' } });
    expect(screen.getByText('No company (superuser)')).toBeInTheDocument();
    expect(screen.getByText('operational admin')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Sign out' })).toBeInTheDocument();
    expect(screen.getByTitle('Command palette (Ctrl+K)')).toBeInTheDocument();
    expect(sidebar().getByRole('button', { name: 'Backup and Privacy' })).toBeInTheDocument();
  });

  it('Ctrl+K toggles the palette, whose commands switch screen and theme', () => {
    stubServer({});
    render(<Frame user={anna} modules={MODULES} />);
    const ctrlK = (key: string) => fireEvent.keyDown(window, { key, ctrlKey: true });
    ctrlK('K');
    expect(screen.getByPlaceholderText('Vai a… / Esegui…')).toHaveFocus();
    ctrlK('k');
    expect(screen.queryByPlaceholderText('Vai a… / Esegui…')).toBeNull();
    const event = new KeyboardEvent('keydown', { key: 'k', metaKey: true, cancelable: true });
    act(() => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);

    fireEvent.click(screen.getByText('Presenze', { selector: '[role=option]' }));
    expect(screen.getByTestId('screen')).toHaveTextContent('timesheet');
    fireEvent.click(screen.getByTitle('Palette comandi (Ctrl+K)'));
    fireEvent.change(screen.getByPlaceholderText('Vai a… / Esegui…'), {
      target: { value: 'tema' },
    });
    fireEvent.keyDown(screen.getByPlaceholderText('Vai a… / Esegui…'), { key: 'Enter' });
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(useSession.getState().theme).toBe('dark');
  });

  it.each([
    [
      'a failed health call',
      undefined,
      'Connessione al server assente: i dati mostrati potrebbero non essere aggiornati e le modifiche non vengono salvate.',
    ],
    [
      'another API version',
      health(2),
      'Versione API del server (2) diversa da quella del client (1): aggiornare il client prima di continuare.',
    ],
  ])('shows a banner for %s', async (_name, route, text) => {
    stubServer(route ? { 'GET /health': route } : {});
    render(<Frame user={anna} modules={MODULES} />);
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
  });

  it('the connection banner comes with "offline" and goes only with "online"', async () => {
    stubServer({ 'GET /health': health(1) });
    render(<Frame user={anna} modules={MODULES} />);
    act(() => void window.dispatchEvent(new Event('offline')));
    expect(screen.getByTestId('offline-banner')).toBeInTheDocument();
    act(() => void window.dispatchEvent(new Event('online')));
    expect(screen.queryByTestId('offline-banner')).toBeNull();
  });

  it('a failing screen shows the error card; retry and another screen clear it', () => {
    stubServer({});
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<Frame user={anna} modules={MODULES} />);
    failing.on = true;
    fireEvent.click(sidebar().getByRole('button', { name: 'Anagrafica' }));
    expect(screen.getByText('Qualcosa è andato storto in questa schermata')).toBeInTheDocument();
    expect(screen.getByText('lista non disponibile')).toBeInTheDocument();
    expect(log).toHaveBeenCalledWith('Errore di rendering', expect.any(Error), expect.anything());
    // The rest of the frame is still usable.
    fireEvent.click(sidebar().getByRole('button', { name: 'Home' }));
    expect(screen.getByTestId('screen')).toHaveTextContent('home');

    fireEvent.click(sidebar().getByRole('button', { name: 'Anagrafica' }));
    failing.on = false;
    fireEvent.click(screen.getByRole('button', { name: 'Riprova' }));
    expect(screen.getByTestId('screen')).toHaveTextContent('asset');
  });

  it('opens and closes the account dialog through the UI store', () => {
    stubServer({});
    render(<Frame user={anna} modules={MODULES} />);
    fireEvent.click(
      screen.getByTitle("Sicurezza dell'account: password, app di autenticazione, sessioni"),
    );
    expect(screen.getByRole('dialog', { name: "Sicurezza dell'account" })).toHaveTextContent(
      'Sessioni aperte',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Chiudi' }));
    expect(useUi.getState().accountOpen).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('going away resets the UI store and stops listening for the palette key', () => {
    stubServer({});
    const view = render(<Frame user={anna} modules={MODULES} />);
    act(() => {
      useUi.getState().openDoc({ screen: 'sales', kind: 'invoice', id: 7 });
      useUi.getState().setAccountOpen(true);
    });
    view.unmount();
    expect(useUi.getState()).toMatchObject({
      screen: 'home',
      docRequest: null,
      pdfDraft: null,
      calendarRequest: null,
      accountOpen: false,
    });
    const event = new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });
});
