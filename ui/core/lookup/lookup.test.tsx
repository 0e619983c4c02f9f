import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubServer, type Route } from '../fetch-stub';
import { answerDialog } from '../test-dialogs';
import { useLive } from '../live';
import { useSession, type User } from '../session';
import { initialValues, type LookupDescription, type LookupRow } from './lookup';
import { LookupTable } from './LookupTable';

interface Category extends LookupRow {
  code: string;
  kind: string | null;
  active: boolean;
  notes: string;
  used: boolean;
  system: boolean;
}

const CATEGORIES: LookupDescription<Category> = {
  title: 'Categorie',
  endpoint: '/warehouse/categories',
  perm: 'warehouse.item',
  fields: [
    { key: 'code', label: 'Codice', required: true, createOnly: true },
    {
      key: 'kind',
      label: 'Tipo',
      type: 'select',
      options: [{ value: 'R', label: 'Ricambi' }],
    },
    { key: 'active', label: 'Attivo', type: 'checkbox', default: true },
    { key: 'notes', label: 'Note', type: 'markdown' },
  ],
  rowLabel: (row) => row.code,
  rowLocked: (row) => (row.system ? 'di sistema' : null),
  canDeleteRow: (row) => !row.used,
  bulkDelete: {
    label: 'Elimina non usate',
    confirm: (n) => `Eliminare le ${n} categorie non usate?`,
  },
};

function category(id: number, code: string, extra: Partial<Category> = {}): Category {
  return {
    id,
    version: 1,
    code,
    kind: 'R',
    active: true,
    notes: '',
    used: false,
    system: false,
    ...extra,
  };
}

const ROWS = [
  category(1, 'VIT', { notes: 'riga uno\nriga due\nriga tre' }),
  category(2, 'OLI', { kind: 'X', active: false, used: true }),
  category(3, 'SYS', { system: true }),
];

function signIn(permissions: string[], superuser = false) {
  const user: User = {
    id: 1,
    username: 'anna',
    first_name: 'Anna',
    last_name: 'Neri',
    job_title: '',
    is_active: true,
    is_superuser: superuser,
    is_admin_operational: false,
    permissions,
    company: { id: 1, company_name: 'Officine' },
    totp_setup_required: false,
  };
  useSession.setState({ serverUrl: 'http://srv', token: 'tok', terminalId: '', user });
}

function serve(routes: Record<string, Route> = {}, rows: Category[] = ROWS) {
  return stubServer({
    'GET /warehouse/categories': () => ({ status: 200, body: rows }),
    ...routes,
  });
}

beforeEach(() => {
  signIn([], true);
});
afterEach(() => vi.unstubAllGlobals());

const rowOf = (text: string) => screen.getByText(text).closest('tr')!;

describe('list', () => {
  it('shows values by field type, lock texts and the allowed actions per row', async () => {
    serve();
    render(<LookupTable description={CATEGORIES} />);
    await screen.findByText('VIT');
    expect(
      within(rowOf('VIT'))
        .getAllByRole('cell')
        .map((c) => c.textContent),
    ).toEqual(['VIT', 'Ricambi', '✓', 'riga uno\nriga due\nriga tre', 'ModificaElimina']);
    expect(rowOf('VIT').querySelector('.clamp-2')).toHaveAttribute(
      'title',
      'riga uno\nriga due\nriga tre',
    );
    expect(
      within(rowOf('OLI'))
        .getAllByRole('cell')
        .map((c) => c.textContent),
    ).toEqual(['OLI', 'X', '—', '', 'Modifica']);
    // Even a superuser cannot touch a locked row.
    expect(within(rowOf('SYS')).queryByRole('button')).toBeNull();
    expect(within(rowOf('SYS')).getByTitle('di sistema')).toHaveClass('text-muted');
  });

  it('offers only reading without the permissions, and says when the list is empty', async () => {
    signIn(['warehouse.item.read']);
    serve({}, []);
    render(<LookupTable description={{ ...CATEGORIES, importKind: 'categories' }} />);
    expect(await screen.findByText('Nessun elemento.')).toBeInTheDocument();
    expect(screen.getAllByRole('button').map((b) => b.title || b.textContent)).toEqual([
      'Aggiorna',
      'Esporta Excel',
    ]);
  });

  it('reloads when its collection is announced as changed', async () => {
    const server = serve();
    render(<LookupTable description={CATEGORIES} />);
    await screen.findByText('VIT');
    act(() => useLive.getState().bump(['*', 'warehouse', 'warehouse/items']));
    act(() => useLive.getState().bump(['warehouse/categories']));
    await waitFor(() => expect(server.routes('GET /warehouse/categories')).toHaveLength(3));
  });
});

describe('form', () => {
  it('starts a new row with boxes ticked and fields empty, and creates it', async () => {
    const server = serve({
      'POST /warehouse/categories': () => ({ status: 201, body: category(4, 'NEW') }),
    });
    render(<LookupTable description={CATEGORIES} />);
    fireEvent.click(await screen.findByText('Nuovo'));
    expect(screen.getByLabelText('Attivo')).toBeChecked();
    expect(screen.getByLabelText('Codice *')).toHaveValue('');
    expect(screen.getByLabelText('Tipo')).toHaveDisplayValue('—');
    fireEvent.change(screen.getByLabelText('Codice *'), { target: { value: 'NEW' } });
    fireEvent.click(screen.getByText('Crea'));

    expect(await screen.findByText('Creato.')).toBeInTheDocument();
    expect(server.routes('POST /warehouse/categories')[0]!.body).toEqual({
      code: 'NEW',
      kind: '',
      active: true,
      notes: '',
    });
    expect(screen.queryByText('Crea')).toBeNull();
    expect(server.routes('GET /warehouse/categories')).toHaveLength(2);
  });

  it('after a conflict reloads the row, tells why and keeps nothing typed before', async () => {
    const theirs = { ...ROWS[0]!, version: 2, notes: 'cambiata da altri' };
    const puts: Array<{ status: number; body: unknown }> = [
      {
        status: 409,
        body: { error: 'conflict', message: 'Record modificato da un altro utente.' },
      },
      { status: 200, body: {} },
    ];
    const server = serve({
      'GET /warehouse/categories/1': () => ({ status: 200, body: theirs }),
      'PUT /warehouse/categories/1': () => puts.shift()!,
    });
    render(
      <LookupTable
        description={{
          ...CATEGORIES,
          toBody: (v, row) => ({ kind: v.kind || null, was: row?.code }),
        }}
      />,
    );
    await screen.findByText('VIT');
    fireEvent.click(within(rowOf('VIT')).getByText('Modifica'));
    expect(screen.getByLabelText('Codice *')).toBeDisabled();
    expect(screen.getByLabelText('Codice *')).toHaveValue('VIT');
    fireEvent.change(screen.getByLabelText('Tipo'), { target: { value: '' } });

    fireEvent.click(screen.getByText('Salva'));
    expect(
      await screen.findByText(
        'Record modificato da un altro utente. I dati sono stati ricaricati: rivedi e ripeti la modifica.',
      ),
    ).toHaveClass('msg--error');
    // The form shows the other person's values, not what was typed.
    expect(screen.getByLabelText('Tipo')).toHaveDisplayValue('Ricambi');
    expect(screen.getByLabelText('Note')).toHaveValue('cambiata da altri');
    expect(server.routes('GET /warehouse/categories')).toHaveLength(2);

    fireEvent.click(screen.getByText('Salva'));
    expect(await screen.findByText('Salvato.')).toBeInTheDocument();
    expect(server.routes('PUT /warehouse/categories/1').map((c) => c.body)).toEqual([
      { kind: null, was: 'VIT', version: 1 },
      { kind: 'R', was: 'VIT', version: 2 },
    ]);
  });

  it('starts new check boxes as their fields declare, unticked without a default', () => {
    expect(
      initialValues(
        [
          { key: 'active', label: 'Attiva', type: 'checkbox', default: true },
          { key: 'is_default', label: 'Predefinita', type: 'checkbox' },
          { key: 'name', label: 'Nome' },
        ],
        null,
      ),
    ).toEqual({ active: true, is_default: false, name: '' });
  });
});

describe('deleting', () => {
  it('asks with the row label, deletes and reloads; shows the refusal otherwise', async () => {
    const server = serve({
      'DELETE /warehouse/categories/1': () => ({ status: 204 }),
      'DELETE /warehouse/categories/3': () => ({
        status: 409,
        body: { error: 'in_use', message: 'Categoria in uso.' },
      }),
    });
    render(<LookupTable description={{ ...CATEGORIES, rowLocked: undefined }} />);
    await screen.findByText('VIT');
    fireEvent.click(within(rowOf('VIT')).getByText('Elimina'));
    await answerDialog('Eliminare "VIT"?', 'Elimina');
    expect(await screen.findByText('Eliminato.')).toBeInTheDocument();
    expect(server.routes('GET /warehouse/categories')).toHaveLength(2);

    fireEvent.click(within(rowOf('SYS')).getByText('Elimina'));
    await answerDialog('Eliminare "SYS"?', 'Elimina');
    expect(await screen.findByText('Categoria in uso.')).toBeInTheDocument();

    fireEvent.click(within(rowOf('VIT')).getByText('Elimina'));
    await answerDialog('Eliminare "VIT"?', 'Annulla');
    expect(server.routes('DELETE /warehouse/categories/1')).toHaveLength(1);
  });

  it('asks the server how many unused rows would go, then deletes them in batches of 500', async () => {
    const answers = [
      { deleted: 1200 },
      { deleted: 500, remaining: 700 },
      { deleted: 500, remaining: 200 },
      { deleted: 200, remaining: 0 },
    ];
    const server = serve({
      'DELETE /warehouse/categories': () => ({ status: 200, body: answers.shift() }),
    });
    render(<LookupTable description={CATEGORIES} />);
    await screen.findByText('VIT');
    fireEvent.click(screen.getByText('Elimina non usate'));
    await answerDialog('Eliminare le 1200 categorie non usate?', 'Elimina');
    expect(await screen.findByText('Eliminati: 1.200.')).toBeInTheDocument();
    expect(server.routes('DELETE /warehouse/categories').map((c) => c.url.search)).toEqual([
      '?dry_run=true',
      '?limit=500',
      '?limit=500',
      '?limit=500',
    ]);
  });

  it.each([
    [
      'nothing unused: no question, nothing deleted',
      [{ deleted: 0 }],
      true,
      'Nessun elemento da eliminare.',
      1,
    ],
    ['the user says no', [{ deleted: 3 }], false, null, 1],
    [
      'a batch that deletes nothing ends the run',
      [{ deleted: 900 }, { deleted: 500, remaining: 400 }, { deleted: 0, remaining: 400 }],
      true,
      'Eliminati: 500. Ne restano 400.',
      3,
    ],
  ])('bulk delete: %s', async (_name, replies, answer, text, calls) => {
    const asks = replies[0]!.deleted > 0;
    const server = serve({
      'DELETE /warehouse/categories': () => ({ status: 200, body: replies.shift() }),
    });
    render(<LookupTable description={CATEGORIES} />);
    await screen.findByText('VIT');
    fireEvent.click(screen.getByText('Elimina non usate'));
    if (asks) {
      await answerDialog(/categorie non usate\?/, answer ? 'Elimina' : 'Annulla');
    }
    if (text) expect(await screen.findByText(text)).toBeInTheDocument();
    await waitFor(() => expect(screen.getByText('Elimina non usate')).toBeEnabled());
    expect(server.routes('DELETE /warehouse/categories')).toHaveLength(calls);
  });
});

describe('paging', () => {
  const page = (rows: Category[], total: number, next?: string) => ({
    status: 200,
    body: rows,
    headers: { 'X-Total-Count': String(total), ...(next ? { 'X-Next-Cursor': next } : {}) },
  });

  it('says how many rows match, brings in more with the cursor and searches on the server', async () => {
    const server = serve({
      'GET /warehouse/categories': (_body, url) => {
        if (url.searchParams.get('q') === 'sys') return page([ROWS[2]!], 1);
        return url.searchParams.get('cursor') === 'dopo-OLI'
          ? page([ROWS[2]!], 3)
          : page(ROWS.slice(0, 2), 3, 'dopo-OLI');
      },
    });
    render(<LookupTable description={CATEGORIES} />);
    expect(await screen.findByText('2 di 3 righe')).toBeInTheDocument();
    fireEvent.click(screen.getByText('Mostra altre righe'));
    expect(await screen.findByText('3 righe')).toBeInTheDocument();
    expect(screen.getByText('SYS')).toBeInTheDocument();
    expect(screen.queryByText('Mostra altre righe')).toBeNull();

    fireEvent.change(screen.getByLabelText('Cerca'), { target: { value: ' sys ' } });
    expect(await screen.findByText('1 riga')).toBeInTheDocument();
    expect(screen.queryByText('VIT')).toBeNull();
    expect(
      server.routes('GET /warehouse/categories').map((c) => Object.fromEntries(c.url.searchParams)),
    ).toEqual([
      { limit: '300', count: 'true' },
      { limit: '300', cursor: 'dopo-OLI' },
      { q: 'sys', limit: '300', count: 'true' },
    ]);
  });
});

it('exports the raw values under the title, and shows a refused export', async () => {
  URL.createObjectURL = () => 'blob:x';
  URL.revokeObjectURL = () => undefined;
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => undefined);
  const answers = [
    { status: 200, body: 'PK' },
    { status: 403, body: { error: 'forbidden', message: 'Permesso negato.' } },
  ];
  const server = serve({ 'POST /export/xlsx': () => answers.shift()! });
  render(<LookupTable description={CATEGORIES} />);
  await screen.findByText('VIT');
  fireEvent.click(screen.getByTitle('Esporta Excel'));
  await waitFor(() => expect(server.routes('POST /export/xlsx')).toHaveLength(1));
  expect(server.routes('POST /export/xlsx')[0]!.body).toEqual({
    file_name: 'Categorie',
    sheets: [
      {
        name: 'Categorie',
        headers: ['Codice', 'Tipo', 'Attivo', 'Note'],
        rows: [
          ['VIT', 'R', true, 'riga uno\nriga due\nriga tre'],
          ['OLI', 'X', false, ''],
          ['SYS', 'R', true, ''],
        ],
      },
    ],
  });
  fireEvent.click(screen.getByTitle('Esporta Excel'));
  expect(await screen.findByText('Permesso negato.')).toBeInTheDocument();
});
