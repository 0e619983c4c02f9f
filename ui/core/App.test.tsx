import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { deferred, stubServer, type Route } from './fetch-stub';
import { setLang } from './lang';
import { useSession, type User } from './session';

const healthy: Route = () => ({
  status: 200,
  body: {
    api_version: 1,
    server_version: '1.4.0',
    project_name: 'Officine Rossi',
    maintenance_mode: false,
  },
});

const mario: User = {
  id: 2,
  username: 'mario',
  first_name: 'Mario',
  last_name: 'Bianchi',
  job_title: '',
  is_active: true,
  is_superuser: false,
  is_admin_operational: false,
  permissions: [],
  company: { id: 1, company_name: 'Officine Rossi' },
  totp_setup_required: false,
};

beforeEach(() => {
  localStorage.clear();
  useSession.setState({
    serverUrl: 'http://127.0.0.1:8080',
    terminalId: '',
    token: null,
    expiresAt: null,
    user: null,
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  act(() => setLang('it'));
});

function type(label: string, value: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
}

describe('start-up', () => {
  it('restores a stored session without asking for the password', async () => {
    const me = deferred<{ status: number; body?: unknown }>();
    stubServer({ 'GET /auth/me': () => me.promise, 'GET /health': healthy });
    useSession.setState({ token: 'tok' });
    render(<App modules={[]} />);
    expect(screen.getByText('Ripristino della sessione…')).toBeInTheDocument();
    me.resolve({ status: 200, body: mario });
    expect(await screen.findByTestId('signed-in-user')).toHaveTextContent('mario');
  });

  it.each([
    ['a 401 clears the token', 401, null],
    ['another failure keeps it', 500, 'tok'],
  ])('falls back to sign-in when the restore fails: %s', async (_name, status, token) => {
    stubServer({
      'GET /auth/me': () => ({ status, body: { error: 'x', message: 'No.' } }),
      'GET /health': healthy,
    });
    useSession.setState({ token: 'tok' });
    render(<App modules={[]} />);
    expect(await screen.findByRole('button', { name: 'Accedi' })).toBeInTheDocument();
    expect(useSession.getState().token).toBe(token);
  });

  it('shows the forced enrolment for a user who must enrol', async () => {
    stubServer({
      'POST /auth/totp/setup': () => ({ status: 200, body: { qr_svg: '<svg/>', secret: 'AAAA' } }),
    });
    useSession.setState({ token: 'tok', user: { ...mario, totp_setup_required: true } });
    render(<App modules={[]} />);
    expect(screen.getByText("Configura l'app di autenticazione")).toBeInTheDocument();
    await screen.findByTestId('totp-secret');
  });
});

describe('sign-in view', () => {
  it('opens with the terminal settings when there is no terminal name, and upper-cases it', async () => {
    stubServer({ 'GET /health': healthy });
    render(<App modules={[]} />);
    expect(screen.getByLabelText('Indirizzo del server')).toHaveValue('http://127.0.0.1:8080');
    expect(await screen.findByText('Server raggiungibile — versione 1.4.0')).toBeInTheDocument();
    expect(screen.getByText('Officine Rossi')).toBeInTheDocument();
    type('Nome del terminale', 'banco-3');
    expect(useSession.getState().terminalId).toBe('BANCO-3');
  });

  it('keeps the terminal settings closed when a terminal name is stored', () => {
    stubServer({ 'GET /health': healthy });
    useSession.setState({ terminalId: 'BANCO-3' });
    render(<App modules={[]} />);
    expect(screen.queryByLabelText('Indirizzo del server')).toBeNull();
    fireEvent.click(screen.getByText('Impostazioni terminale'));
    expect(screen.getByLabelText('Indirizzo del server')).toBeInTheDocument();
  });

  it('never shows a late health reply for an address typed earlier', async () => {
    const slow = deferred<{ status: number; body?: unknown }>();
    let first = true;
    stubServer({
      'GET /health': () => {
        if (!first) return { status: 503, body: { error: 'down', message: 'Server fermo.' } };
        first = false;
        return slow.promise;
      },
    });
    render(<App modules={[]} />);
    type('Indirizzo del server', 'http://other:8080');
    expect(await screen.findByText('Server fermo.')).toBeInTheDocument();
    await act(async () => slow.resolve(await healthy(undefined, new URL('http://srv/api/health'))));
    expect(screen.queryByText(/Server raggiungibile/)).toBeNull();
    expect(screen.getByText('Server fermo.')).toBeInTheDocument();
  });

  it('asks for the one-time code only when the server wants it, without an error', async () => {
    const server = stubServer({
      'GET /health': healthy,
      'POST /auth/login': (body) =>
        (body as { otp: string }).otp === ''
          ? { status: 401, body: { error: 'totp_required', message: 'Codice richiesto.' } }
          : { status: 200, body: { token: 'tok', expires_at: '2030-01-01', user: mario } },
    });
    render(<App modules={[]} />);
    const submit = screen.getByRole('button', { name: 'Accedi' });
    expect(submit).toBeDisabled();
    type('Utente', '  mario ');
    type('Password', 'segreto lungo');
    fireEvent.click(submit);

    const code = await screen.findByLabelText("Codice dell'app di autenticazione");
    expect(code).toHaveFocus();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(submit).toBeDisabled();
    type("Codice dell'app di autenticazione", ' 123456 ');
    fireEvent.click(submit);

    expect(await screen.findByTestId('signed-in-user')).toHaveTextContent('mario');
    expect(server.routes('POST /auth/login').map((c) => c.body)).toEqual([
      {
        username: 'mario',
        password: 'segreto lungo',
        otp: '',
        terminal_id: '',
        client_kind: 'DESKTOP',
      },
      {
        username: 'mario',
        password: 'segreto lungo',
        otp: '123456',
        terminal_id: '',
        client_kind: 'DESKTOP',
      },
    ]);
    expect(server.routes('GET /auth/me')).toEqual([]);
  });

  it('hides the code field again when the user name changes', async () => {
    stubServer({
      'GET /health': healthy,
      'POST /auth/login': () => ({ status: 401, body: { error: 'totp_required', message: '…' } }),
    });
    render(<App modules={[]} />);
    type('Utente', 'admin');
    type('Password', 'segreto lungo');
    fireEvent.click(screen.getByRole('button', { name: 'Accedi' }));
    await screen.findByLabelText("Codice dell'app di autenticazione");
    type('Utente', 'admin2');
    expect(screen.queryByLabelText("Codice dell'app di autenticazione")).toBeNull();
  });

  it.each([
    [
      "the server's message",
      {
        status: 401,
        body: { error: 'invalid_credentials', message: 'Nome utente o password non validi.' },
      },
      'Nome utente o password non validi.',
    ],
    ['a reply it cannot use', { status: 200, body: null }, "Errore inatteso durante l'accesso."],
  ])('shows %s in a red box, keeping address and terminal', async (_name, answer, text) => {
    stubServer({ 'GET /health': healthy, 'POST /auth/login': () => answer });
    useSession.setState({ serverUrl: 'http://127.0.0.1:8080', terminalId: 'T1' });
    render(<App modules={[]} />);
    type('Utente', 'mario');
    type('Password', 'sbagliata');
    fireEvent.click(screen.getByRole('button', { name: 'Accedi' }));
    expect(await screen.findByTestId('sign-in-error')).toHaveTextContent(text);
    expect(useSession.getState()).toMatchObject({
      serverUrl: 'http://127.0.0.1:8080',
      terminalId: 'T1',
    });
  });

  it('switches to English', async () => {
    stubServer({ 'GET /health': healthy });
    render(<App modules={[]} />);
    fireEvent.click(screen.getByRole('button', { name: 'English' }));
    expect(screen.getByRole('button', { name: 'Sign in' })).toBeInTheDocument();
    expect(screen.getByLabelText('Server address')).toBeInTheDocument();
    expect(await screen.findByText('Server reachable — version 1.4.0')).toBeInTheDocument();
    expect(document.documentElement.lang).toBe('en');
  });
});

it('signs out locally even when the server cannot be told', async () => {
  stubServer({ 'GET /health': healthy });
  useSession.setState({ token: 'tok', user: mario });
  render(<App modules={[]} />);
  fireEvent.click(screen.getByRole('button', { name: 'Esci' }));
  await waitFor(() => expect(useSession.getState().token).toBeNull());
  expect(await screen.findByRole('button', { name: 'Accedi' })).toBeInTheDocument();
});
