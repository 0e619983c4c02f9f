import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { EnrolmentForm, groupSecret } from './EnrolmentForm';
import { stubServer } from './fetch-stub';
import { RecoveryCodes } from './RecoveryCodes';

afterEach(() => vi.unstubAllGlobals());

const SETUP = {
  qr_svg: '<svg xmlns="http://www.w3.org/2000/svg"><script>window.pwned = 1</script></svg>',
  secret: 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP',
};

it.each([
  ['JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP', 'JBSW Y3DP EHPK 3PXP JBSW Y3DP EHPK 3PXP'],
  ['ABCDEF', 'ABCD EF'],
  ['ABCD', 'ABCD'],
])('groups the secret %s as %s', (secret, grouped) => {
  expect(groupSecret(secret)).toBe(grouped);
});

it('enrols: only six digits, the QR as an image, then the recovery codes', async () => {
  const codes = Array.from({ length: 10 }, (_, i) => `code-${i}`);
  const server = stubServer({
    'POST /auth/totp/setup': () => ({ status: 200, body: SETUP }),
    'POST /auth/totp/confirm': (body) =>
      (body as { code: string }).code === '123456'
        ? { status: 200, body: { recovery_codes: codes } }
        : {
            status: 400,
            body: { error: 'validation', message: 'Codice non valido.', details: { reason: 'x' } },
          },
  });
  const onDone = vi.fn();
  render(<EnrolmentForm forced onDone={onDone} />);

  expect(await screen.findByTestId('totp-secret')).toHaveTextContent('JBSW Y3DP EHPK 3PXP');
  const qr = screen.getByAltText('Codice QR');
  expect(qr.getAttribute('src')).toMatch(/^data:image\/svg\+xml/);
  expect(document.querySelector('script')).toBeNull();

  const field = screen.getByLabelText('Codice di 6 cifre');
  const activate = screen.getByRole('button', { name: 'Attiva' });
  fireEvent.change(field, { target: { value: '12a 34-5' } });
  expect(field).toHaveValue('12345');
  expect(activate).toBeDisabled();

  fireEvent.change(field, { target: { value: '654321' } });
  fireEvent.click(activate);
  expect(await screen.findByRole('alert')).toHaveTextContent(/^Codice non valido\.$/);

  fireEvent.change(field, { target: { value: '123456' } });
  fireEvent.click(activate);
  expect(
    await screen.findByText(
      "App di autenticazione attivata: d'ora in poi all'accesso ti verrà chiesto il codice.",
    ),
  ).toBeInTheDocument();
  expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual(codes);
  expect(server.routes('POST /auth/totp/confirm').map((c) => c.body)).toEqual([
    { code: '654321' },
    { code: '123456' },
  ]);
  fireEvent.click(screen.getByRole('button', { name: 'Ho salvato i codici' }));
  expect(onDone).toHaveBeenCalledTimes(1);
});

it('shows a failing setup in red', async () => {
  stubServer({
    'POST /auth/totp/setup': () => ({
      status: 409,
      body: { error: 'conflict', message: "L'app di autenticazione è già attiva." },
    }),
  });
  render(<EnrolmentForm forced onDone={() => undefined} />);
  expect(await screen.findByRole('alert')).toHaveTextContent(
    "L'app di autenticazione è già attiva.",
  );
  expect(screen.getByRole('button', { name: 'Attiva' })).toBeDisabled();
});

it('outside the forced enrolment asks the password first, and says when it is wrong', async () => {
  const server = stubServer({
    'POST /auth/totp/setup': (body) =>
      (body as { password?: string }).password === 'giusta-davvero'
        ? { status: 200, body: SETUP }
        : {
            status: 400,
            body: {
              error: 'invalid_password',
              message: 'La password attuale non è corretta.',
              details: { field: 'password' },
            },
          },
  });
  render(<EnrolmentForm onDone={() => undefined} />);
  expect(screen.queryByTestId('totp-secret')).toBeNull();
  const field = screen.getByLabelText('Password attuale');
  const next = screen.getByRole('button', { name: 'Continua' });
  expect(next).toBeDisabled();
  expect(server.routes('POST /auth/totp/setup')).toHaveLength(0);

  fireEvent.change(field, { target: { value: 'sbagliata' } });
  fireEvent.click(next);
  expect(await screen.findByRole('alert')).toHaveTextContent('La password attuale non è corretta.');
  expect(screen.queryByTestId('totp-secret')).toBeNull();

  fireEvent.change(screen.getByLabelText('Password attuale'), {
    target: { value: 'giusta-davvero' },
  });
  fireEvent.click(screen.getByRole('button', { name: 'Continua' }));
  expect(await screen.findByTestId('totp-secret')).toHaveTextContent('JBSW Y3DP');
  expect(screen.queryByRole('alert')).toBeNull();
  expect(server.routes('POST /auth/totp/setup').map((c) => c.body)).toEqual([
    { password: 'sbagliata' },
    { password: 'giusta-davvero' },
  ]);
});

it('copies the recovery codes one per line', async () => {
  const writeText = vi.fn(async () => undefined);
  vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
  render(<RecoveryCodes codes={['aaaa-1111', 'bbbb-2222']} />);
  fireEvent.click(screen.getByRole('button', { name: 'Copia' }));
  expect(await screen.findByRole('button', { name: 'Copiati' })).toBeInTheDocument();
  expect(writeText).toHaveBeenCalledWith('aaaa-1111\nbbbb-2222');
});
