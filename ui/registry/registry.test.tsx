import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { stubServer } from '../core/fetch-stub';
import { setLang } from '../core/lang';
import { useSession, type User } from '../core/session';
import { Registry } from './Registry';

function signIn(permissions: string[]) {
  const user: User = {
    id: 2,
    username: 'bruno',
    first_name: 'Bruno',
    last_name: 'Sala',
    job_title: '',
    is_active: true,
    is_superuser: false,
    is_admin_operational: false,
    permissions,
    company: null,
    totp_setup_required: false,
  };
  useSession.setState({ serverUrl: 'http://srv', token: 'tok', user });
}

afterEach(() => setLang('it'));

it('shows the lists the user may read; the first one opens', async () => {
  stubServer({
    'GET /asset/ums': () => ({
      status: 200,
      body: [{ id: 1, symbol: 'kg', text: 'Chilogrammi', version: 1 }],
    }),
    'GET /asset/currencies': () => ({
      status: 200,
      body: [{ id: 1, symbol: 'EUR', text: 'Euro', version: 1 }],
    }),
  });
  signIn(['asset.asset.read', 'asset.currency.read']);
  const { unmount } = render(<Registry />);
  expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['Valute']);
  expect(await screen.findByText('EUR')).toBeInTheDocument();
  unmount();

  signIn(['asset.um.read', 'asset.currency.read']);
  setLang('en');
  render(<Registry />);
  expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Master data');
  expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual([
    'Units of measure',
    'Currencies',
  ]);
  expect(await screen.findByText('kg')).toBeInTheDocument();
  fireEvent.click(screen.getByRole('tab', { name: 'Currencies' }));
  expect(await screen.findByText('EUR')).toBeInTheDocument();
  expect(screen.getByRole('tab', { name: 'Currencies' })).toHaveAttribute('aria-selected', 'true');
});
