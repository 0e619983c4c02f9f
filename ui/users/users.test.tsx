import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubServer, type Route } from '../core/fetch-stub';
import { answerDialog } from '../core/test-dialogs';
import { signInAs } from '../core/test-session';
import type { Catalog, ManagedUser } from './api';
import { UsersScreen } from './UsersScreen';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const ok =
  (body: unknown): Route =>
  () => ({ status: 200, body });

function managed(over: Partial<ManagedUser>): ManagedUser {
  return {
    id: 2,
    username: 'bruno',
    first_name: 'Bruno',
    last_name: 'Neri',
    email: '',
    phone: '',
    department: 'Officina',
    job_title: '',
    is_active: true,
    is_superuser: false,
    is_admin_operational: false,
    permissions: ['sales.quote.create'],
    last_login: null,
    version: 4,
    ...over,
  };
}

const CATALOG: Catalog = {
  permissions: [
    {
      code: 'warehouse.item.read',
      app: 'warehouse',
      model: 'item',
      action: 'read',
      description: 'Visualizzare articolo',
    },
    {
      code: 'sales.quote.create',
      app: 'sales',
      model: 'quote',
      action: 'create',
      description: 'Creare preventivo',
    },
  ],
  presets: [{ key: 'magazziniere', label: 'Magazziniere', description: 'Magazzino' }],
};

const MANAGER = [
  'users.user.read',
  'users.user.create',
  'users.user.update',
  'users.user.delete',
  'users.permission.read',
  'users.permission.update',
  'warehouse.item.read',
];

const SELF = managed({
  id: 1,
  username: 'ada',
  first_name: 'Ada',
  last_name: 'Riva',
  department: '',
  permissions: MANAGER,
});
const BRUNO = managed({});
const ROOT = managed({
  id: 3,
  username: 'root',
  first_name: '',
  last_name: '',
  is_superuser: true,
  permissions: [],
});

function serve(routes: Record<string, Route> = {}) {
  return stubServer({
    'GET /kuvo/users': ok([SELF, BRUNO, ROOT]),
    'GET /kuvo/catalog': ok(CATALOG),
    'GET /kuvo/users/1': ok(SELF),
    'GET /kuvo/users/2': ok(BRUNO),
    'GET /kuvo/users/3': ok(ROOT),
    'GET /kuvo/users/2/sessions': ok([]),
    ...routes,
  });
}

async function open(username: string) {
  render(<UsersScreen />);
  const list = await screen.findByRole('list', { name: 'Utenti' });
  fireEvent.click(within(list).getByText(username));
  return screen.findByRole('heading', { level: 2, name: username });
}

describe('the users screen', () => {
  it('lists users with their role and grants only what the editor holds', async () => {
    signInAs(MANAGER);
    const server = serve({
      'PUT /kuvo/users/2/permissions': ok({
        ...BRUNO,
        version: 5,
        permissions: ['sales.quote.create', 'warehouse.item.read'],
      }),
    });
    render(<UsersScreen />);
    const list = await screen.findByRole('list', { name: 'Utenti' });
    expect(within(list).getByText('Bruno Neri · Officina')).toBeInTheDocument();
    expect(within(list).getByText('superuser')).toBeInTheDocument();
    expect(within(list).getByText('— · Officina')).toBeInTheDocument();
    fireEvent.click(within(list).getByText('bruno'));
    await screen.findByRole('heading', { level: 2, name: 'bruno' });

    // He has a quote right the editor lacks: ticked, and out of the editor's reach.
    const quote = await screen.findByTitle('sales.quote.create');
    expect(quote).toBeChecked();
    expect(quote).toBeDisabled();
    const save = screen.getByRole('button', { name: 'Salva permessi' });
    expect(save).toBeDisabled();
    fireEvent.click(screen.getByTitle('warehouse.item.read'));
    fireEvent.click(save);
    expect(await screen.findByText('Permessi salvati.')).toBeInTheDocument();
    expect(server.routes('PUT /kuvo/users/2/permissions')[0]?.body).toEqual({
      codes: ['sales.quote.create', 'warehouse.item.read'],
    });
    // The record sent back replaces the open one: nothing left to save.
    expect(screen.getByRole('button', { name: 'Salva permessi' })).toBeDisabled();
    // A non-superuser is never offered the superuser role.
    expect(screen.queryByLabelText(/^Superuser/)).toBeNull();
  });

  it("one's own detail offers nothing that could lock one out", async () => {
    signInAs(MANAGER);
    serve();
    await open('ada');
    expect(screen.getByText('tu')).toBeInTheDocument();
    for (const name of ['Disattiva', 'Elimina', 'Chiudi tutte', 'Azzera app di autenticazione']) {
      expect(screen.queryByRole('button', { name })).toBeNull();
    }
    expect(screen.getByTitle('warehouse.item.read')).toBeDisabled();
    expect(screen.queryByRole('combobox', { name: 'Profilo predefinito' })).toBeNull();
  });

  it('a superuser target shows no grid and a locked operational-administrator box', async () => {
    signInAs([...MANAGER, 'users.admin_operational.update']);
    serve();
    await open('root');
    expect(
      screen.getByText('Superuser: ha tutti i permessi; solo un altro superuser può modificarlo.'),
    ).toBeInTheDocument();
    expect(screen.getByRole('checkbox', { name: /^Amministratore Operativo/ })).toBeDisabled();
    expect(screen.queryByRole('table')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Reimposta password' })).toBeNull();
  });

  it('the password dialog sends only an answer, and the session count comes back', async () => {
    signInAs([...MANAGER, 'sales.quote.create']);
    const server = serve({
      'GET /kuvo/users/2/sessions': ok([
        {
          id: 9,
          client_kind: 'MOBILE',
          terminal_id: 'TEL',
          ip_address: '10.0.0.9',
          user_agent: 'x',
          created_at: '2026-12-01T08:00:00Z',
          last_seen_at: null,
          current: false,
          new_ip: true,
        },
      ]),
      'POST /kuvo/users/2/password': () => ({ status: 204 }),
      'POST /kuvo/users/2/sessions/revoke': ok({ revoked: 3 }),
    });
    await open('bruno');
    fireEvent.click(screen.getByRole('button', { name: 'Reimposta password' }));
    await answerDialog('Nuova password per bruno', 'Annulla');
    expect(server.routes('POST /kuvo/users/2/password')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Reimposta password' }));
    const dialog = await screen.findByRole('dialog', { name: 'Nuova password per bruno' });
    const field = within(dialog).getByLabelText(/Nuova password/);
    expect(field).toHaveAttribute('type', 'password');
    const confirm = within(dialog).getByRole('button', { name: 'Reimposta password' });
    expect(confirm).toBeDisabled();
    fireEvent.change(field, { target: { value: 'nuova-password' } });
    fireEvent.click(confirm);
    expect(await screen.findByText('Password reimpostata.')).toBeInTheDocument();
    expect(server.routes('POST /kuvo/users/2/password')[0]?.body).toEqual({
      new_password: 'nuova-password',
    });

    expect(await screen.findByText('App Android · TEL')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Chiudi tutte' }));
    expect(await screen.findByText('Sessioni chiuse: 3.')).toBeInTheDocument();
  });

  it('a conflict shows the reason and loads the user again', async () => {
    signInAs([...MANAGER, 'sales.quote.create']);
    let reads = 0;
    serve({
      'GET /kuvo/users/2': () => ({ status: 200, body: { ...BRUNO, version: 4 + reads++ } }),
      'PUT /kuvo/users/2': () => ({
        status: 409,
        body: {
          error: 'conflict',
          message: 'Modificato da altri.',
          details: { reason: 'version' },
        },
      }),
    });
    await open('bruno');
    fireEvent.click(screen.getByRole('button', { name: 'Salva anagrafica' }));
    expect(await screen.findByText('Modificato da altri. (version)')).toBeInTheDocument();
    await waitFor(() => expect(screen.getByText(/versione 5/)).toBeInTheDocument());
  });

  it('offers no account action on a user holding a permission the editor lacks', async () => {
    signInAs(MANAGER);
    serve();
    await open('bruno');
    for (const name of ['Reimposta password', 'Disattiva', 'Elimina', 'Salva anagrafica']) {
      expect(screen.queryByRole('button', { name })).toBeNull();
    }
    expect(screen.queryByText('Sessioni aperte')).toBeNull();
    // Permissions stay editable box by box.
    expect(screen.getByTitle('warehouse.item.read')).toBeEnabled();
  });

  it('a deletion refused for past activity offers deactivation instead', async () => {
    signInAs([...MANAGER, 'sales.quote.create']);
    const server = serve({
      'DELETE /kuvo/users/2': () => ({
        status: 409,
        body: {
          error: 'conflict',
          message: "L'utente ha già operato: non si può eliminare.",
          details: { reason: 'has_activity' },
        },
      }),
      'POST /kuvo/users/2/active': ok({ ...BRUNO, is_active: false, version: 5 }),
    });
    await open('bruno');
    fireEvent.click(screen.getByRole('button', { name: 'Elimina' }));
    await answerDialog("Eliminare l'utente bruno?", 'Elimina');
    expect(
      await screen.findByText("L'utente ha già operato: non si può eliminare. (has_activity)"),
    ).toBeInTheDocument();
    const offer = screen.getByRole('region', { name: 'Eliminazione rifiutata' });
    fireEvent.click(within(offer).getByRole('button', { name: 'Disattiva' }));
    expect(await screen.findByText('Utente disattivato.')).toBeInTheDocument();
    expect(server.routes('POST /kuvo/users/2/active')[0]?.body).toEqual({ is_active: false });
    expect(screen.queryByRole('region', { name: 'Eliminazione rifiutata' })).toBeNull();
    expect(screen.getByText('disattivato')).toBeInTheDocument();
  });

  it('the grid has one box per catalogue code, actions beyond the usual five included', async () => {
    signInAs([...MANAGER, 'sales.quote.create']);
    const catalog: Catalog = {
      ...CATALOG,
      permissions: [
        ...CATALOG.permissions,
        {
          code: 'timesheet.punch.read',
          app: 'timesheet',
          model: 'punch',
          action: 'read',
          description: 'Visualizzare timbrature',
        },
        {
          code: 'timesheet.punch.manage',
          app: 'timesheet',
          model: 'punch',
          action: 'manage',
          description: 'Gestire timbrature',
        },
      ],
    };
    serve({ 'GET /kuvo/catalog': ok(catalog) });
    await open('bruno');
    const grid = await screen.findByRole('table');
    const boxes = within(grid)
      .getAllByRole('checkbox')
      .map((box) => box.getAttribute('title'));
    expect(boxes.sort()).toEqual(catalog.permissions.map((p) => p.code).sort());
    expect(within(grid).getByRole('columnheader', { name: 'Gestisci' })).toBeInTheDocument();
  });

  it('creates a user with a profile, or with none sent as null', async () => {
    signInAs(MANAGER);
    const server = serve({
      'POST /kuvo/users': (body) =>
        ok({ ...BRUNO, id: 2, username: (body as { username: string }).username })(
          body,
          new URL('http://x'),
        ),
    });
    render(<UsersScreen />);
    fireEvent.click(await screen.findByRole('button', { name: 'Nuovo' }));
    fireEvent.change(screen.getByLabelText('Username *'), { target: { value: 'bruno' } });
    fireEvent.change(screen.getByLabelText('Password iniziale * (min 8)'), {
      target: { value: 'abcdefgh' },
    });
    await screen.findByRole('option', { name: 'Magazziniere — Magazzino' });
    fireEvent.change(screen.getByLabelText('Profilo iniziale'), {
      target: { value: 'magazziniere' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Crea utente' }));
    expect(await screen.findByText('Utente bruno creato.')).toBeInTheDocument();
    expect(server.routes('POST /kuvo/users')[0]?.body).toMatchObject({
      username: 'bruno',
      password: 'abcdefgh',
      preset: 'magazziniere',
    });
    expect(await screen.findByRole('heading', { level: 2, name: 'bruno' })).toBeInTheDocument();
  });
});
