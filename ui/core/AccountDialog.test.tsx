import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { AccountDialog } from './AccountDialog';
import { stubServer, type Route } from './fetch-stub';
import { signInAs } from './test-session';

afterEach(() => vi.unstubAllGlobals());

const ok =
  (body: unknown): Route =>
  () => ({ status: 200, body });

const SESSION = {
  id: 5,
  client_kind: 'DESKTOP',
  terminal_id: 'UFFICIO',
  ip_address: '10.0.0.5',
  user_agent: 'Mozilla/5.0',
  created_at: '2026-12-01T08:00:00Z',
  last_seen_at: '2026-12-01T09:00:00Z',
  current: true,
  new_ip: false,
};

function section(name: string) {
  return within(screen.getByRole('region', { name }));
}

it('checks the new password before sending it, and sends it once it matches', async () => {
  signInAs([]);
  const server = stubServer({
    'GET /auth/totp': ok({ enabled: false, confirmed_at: null, recovery_left: 0, required: false }),
    'GET /auth/sessions': ok([SESSION]),
    'POST /auth/change-password': () => ({ status: 204 }),
  });
  render(<AccountDialog />);
  const password = section('Password');
  const change = password.getByRole('button', { name: 'Cambia password' });
  fireEvent.change(password.getByLabelText('Password attuale'), { target: { value: 'vecchia' } });
  fireEvent.change(password.getByLabelText('Nuova password (min 8)'), {
    target: { value: '1234567' },
  });
  expect(change).toBeDisabled();
  fireEvent.change(password.getByLabelText('Nuova password (min 8)'), {
    target: { value: '12345678' },
  });
  fireEvent.change(password.getByLabelText('Conferma'), { target: { value: '12345679' } });
  fireEvent.click(change);
  expect(password.getByRole('alert')).toHaveTextContent('Le due password non coincidono.');
  expect(server.routes('POST /auth/change-password')).toHaveLength(0);

  fireEvent.change(password.getByLabelText('Conferma'), { target: { value: '12345678' } });
  fireEvent.click(change);
  expect(
    await password.findByText('Password aggiornata: le altre sessioni sono state chiuse.'),
  ).toBeInTheDocument();
  expect(server.routes('POST /auth/change-password')[0]?.body).toEqual({
    current_password: 'vecchia',
    new_password: '12345678',
  });
  expect(password.getByLabelText('Password attuale')).toHaveValue('');

  // Alone on this session: nothing to close.
  const sessions = section('Sessioni aperte');
  expect(await sessions.findByText('questa sessione')).toBeInTheDocument();
  expect(sessions.queryByRole('button')).toBeNull();
});

it('new recovery codes show once and the status reports what the server counts', async () => {
  signInAs([]);
  let left = 2;
  const server = stubServer({
    'GET /auth/totp': () =>
      ok({ enabled: true, confirmed_at: null, recovery_left: left, required: true })(
        undefined,
        new URL('http://x'),
      ),
    'GET /auth/sessions': ok([SESSION, { ...SESSION, id: 6, current: false, new_ip: true }]),
    'POST /auth/totp/recovery': () => {
      left = 10;
      return { status: 200, body: { recovery_codes: ['aaaa-bbbb', 'cccc-dddd'] } };
    },
    'DELETE /auth/sessions/6': () => ({ status: 204 }),
  });
  render(<AccountDialog />);
  const totp = section('App di autenticazione');
  expect(await totp.findByText('Attiva dal —. Codici di recupero rimasti: 2.')).toBeInTheDocument();
  expect(totp.getByText('obbligatoria')).toBeInTheDocument();

  fireEvent.click(totp.getByRole('button', { name: 'Nuovi codici di recupero' }));
  const generate = totp.getByRole('button', { name: 'Genera' });
  expect(generate).toBeDisabled();
  fireEvent.change(totp.getByLabelText("Codice dell'app"), { target: { value: ' 123456 ' } });
  fireEvent.click(generate);
  expect(await totp.findByText('aaaa-bbbb')).toBeInTheDocument();
  expect(
    await totp.findByText('Attiva dal —. Codici di recupero rimasti: 10.'),
  ).toBeInTheDocument();
  expect(server.routes('POST /auth/totp/recovery')[0]?.body).toEqual({ code: '123456' });

  const sessions = section('Sessioni aperte');
  expect(await sessions.findByText('IP nuovo')).toBeInTheDocument();
  expect(sessions.getByRole('button', { name: 'Chiudi tutte le altre' })).toBeInTheDocument();
  fireEvent.click(sessions.getByRole('button', { name: 'Chiudi' }));
  await vi.waitFor(() => expect(server.routes('DELETE /auth/sessions/6')).toHaveLength(1));
});
