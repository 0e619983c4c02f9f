import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PLANT } from '../core/asset/fixture';
import { deferred, stubServer, type Route } from '../core/fetch-stub';
import { setLang } from '../core/lang';
import { deleteQuestion } from './AssetDetail';
import { Registry } from './Registry';
import { answerDialog } from '../core/test-dialogs';
import { signInAs } from '../core/test-session';

const shell = await vi.hoisted(async () => (await import('../core/fetch-stub')).fakeShell());

const TYPES = {
  asset_types: [
    ['LOC', 'Location', 'LO'],
    ['PRO', 'Processo', 'PR'],
    ['EQP', 'Equipment', 'EQ'],
    ['VEI', 'Veicolo', 'VE'],
  ],
  resource_types: [
    ['RTYPE001', 'Person', 'PE'],
    ['RTYPE003', 'Company', 'CO'],
  ],
};

const ok =
  (body: unknown): Route =>
  () => ({ status: 200, body });

const ASSET_ROUTES: Record<string, Route> = {
  'GET /asset/types': ok(TYPES),
  'GET /asset/assets': ok(PLANT),
  'GET /asset/codes': ok([]),
  'GET /asset/cost-centres': ok([
    { id: 5, code: 'CC#MANUTENZIONE', description: 'Manut.', active: true },
  ]),
  'GET /asset/assets/1/related': ok({}),
  'GET /asset/assets/1': ok({ node: PLANT[0], ancestors: [], children: [PLANT[1], PLANT[5]] }),
  'GET /asset/assets/1/geo': ok({
    latitude: null,
    longitude: null,
    radius_m: 200,
    address: '',
    nfc_tag: '',
  }),
};

const ASSET_RIGHTS = [
  'asset.asset.read',
  'asset.asset.create',
  'asset.asset.update',
  'asset.asset.delete',
];

afterEach(() => {
  setLang('it');
  vi.restoreAllMocks();
});

const treeCodes = () =>
  screen.getAllByRole('treeitem').map((row) => row.querySelector('.mono')?.textContent);

it('shows the lists the user may read; the first one opens', async () => {
  stubServer({
    ...ASSET_ROUTES,
    'GET /asset/ums': ok([{ id: 1, symbol: 'kg', text: 'Chilogrammi', version: 1 }]),
    'GET /asset/currencies': ok([{ id: 1, symbol: 'EUR', text: 'Euro', version: 1 }]),
  });
  signInAs(['asset.asset.read', 'asset.currency.read']);
  const { unmount } = render(<Registry modules={[]} />);
  expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['Asset', 'Valute']);
  expect(await screen.findByText('LO#STB001')).toBeInTheDocument();
  unmount();

  signInAs(['asset.um.read', 'asset.currency.read']);
  setLang('en');
  render(<Registry modules={[]} />);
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

describe('the asset tree', () => {
  it('folds a branch on click, searches flat and shows the detail of the chosen node', async () => {
    stubServer(ASSET_ROUTES);
    signInAs(ASSET_RIGHTS);
    render(<Registry modules={[]} />);
    await screen.findByText('LO#STB001');
    expect(treeCodes()).toHaveLength(8);

    fireEvent.click(screen.getByText('LO#STB001'));
    expect(treeCodes()).toEqual(['LO#STB001', 'LO#PDV001', 'VE#0001']);
    const detail = await screen.findByRole('article', { name: 'FL#STB001' });
    expect(within(detail).getByRole('tab', { name: 'Figli (2)' })).toBeInTheDocument();
    expect(within(detail).getByRole('tab', { name: 'Posizione' })).toBeInTheDocument();

    fireEvent.change(screen.getByPlaceholderText(/Cerca functional location/), {
      target: { value: 'stb V101' },
    });
    expect(treeCodes()).toEqual([
      'FL#STB001.V101',
      'FL#STB001.V101.P101',
      'FL#STB001.V101.P101.L002',
      'FL#STB001.V101.P101.L002.XCV010101',
    ]);
    fireEvent.change(screen.getByPlaceholderText(/Cerca functional location/), {
      target: { value: 'zzz' },
    });
    expect(screen.getByText('Nessun asset.')).toBeInTheDocument();
  });

  it('creates a location with the proposed code and its automatic cost centre', async () => {
    const server = stubServer({
      ...ASSET_ROUTES,
      'GET /asset/codes/next': ok({ code_id: 'LO#STB002' }),
      'POST /asset/assets': ok({
        node: { ...PLANT[0], full_code: 'FL#STB002', asset: { ...PLANT[0]!.asset, id: 1 } },
      }),
    });
    signInAs(ASSET_RIGHTS);
    render(<Registry modules={[]} />);
    await screen.findByText('LO#STB001');
    fireEvent.click(screen.getByTitle('Nuovo asset'));
    const form = screen.getByRole('form', { name: 'Nuovo asset' });
    fireEvent.change(within(form).getByLabelText('Tipo *'), { target: { value: 'LOC' } });
    const propose = within(form).getByRole('button', { name: 'Proponi' });
    expect(propose).toBeDisabled();
    fireEvent.change(within(form).getByLabelText('Tre lettere'), { target: { value: 'st-b9' } });
    expect(within(form).getByLabelText('Tre lettere')).toHaveValue('STB');
    fireEvent.click(propose);
    expect(await within(form).findByDisplayValue('LO#STB002')).toBeInTheDocument();
    expect(server.routes('GET /asset/codes/next')[0]!.url.search).toBe('?prefix=LO&stem=STB');
    expect(within(form).getByText('CC#STB002')).toBeInTheDocument();
    fireEvent.change(within(form).getByLabelText('Descrizione del codice'), {
      target: { value: 'Stabilimento due' },
    });
    fireEvent.submit(form);
    expect(await screen.findByText('Asset FL#STB002 creato.')).toBeInTheDocument();
    expect(server.routes('POST /asset/assets')[0]!.body).toEqual({
      code: { code_id: 'LO#STB002', description: 'Stabilimento due' },
      type: 'LOC',
      cost_centre_parent_id: null,
      parent_id: null,
    });
  });

  it('needs a parent for a process and all three EQP stem parts for "Proponi"', async () => {
    stubServer(ASSET_ROUTES);
    signInAs(ASSET_RIGHTS);
    render(<Registry modules={[]} />);
    await screen.findByText('LO#STB001');
    fireEvent.click(screen.getByTitle('Nuovo asset'));
    const form = screen.getByRole('form', { name: 'Nuovo asset' }) as HTMLFormElement;
    const propose = within(form).getByRole('button', { name: 'Proponi' });
    fireEvent.change(within(form).getByLabelText('Sigla ISA'), { target: { value: 'xcv' } });
    fireEvent.change(within(form).getByLabelText('Area ZZ'), { target: { value: '01' } });
    expect(propose).toBeDisabled();
    fireEvent.change(within(form).getByLabelText('Sottocat. NN'), { target: { value: '0a2' } });
    expect(propose).toBeEnabled();

    fireEvent.change(within(form).getByLabelText('Tipo *'), { target: { value: 'PRO' } });
    expect(within(form).getByText('Parent (location, obbligatoria)')).toBeInTheDocument();
    // The type change started a new, empty code of the new prefix.
    expect(within(form).getByPlaceholderText('AXXX')).toHaveValue('PR#');
    expect(form.checkValidity()).toBe(false);
    fireEvent.click(within(form).getByLabelText('Parent (location, obbligatoria)'));
    expect(
      within(screen.getByRole('listbox'))
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['FL#STB001LocationStabilimento', 'FL#PDV001LocationPadova']);
  });

  it("on a conflict reads the asset again and reopens the form on it, with the server's message", async () => {
    const puts = [
      {
        status: 409,
        body: { error: 'conflict', message: "L'asset è stato modificato da un altro utente." },
      },
      { status: 200, body: { node: PLANT[0] } },
    ];
    let detail = { node: PLANT[0], ancestors: [], children: [PLANT[1], PLANT[5]] };
    const server = stubServer({
      ...ASSET_ROUTES,
      'GET /asset/assets/1': () => ({ status: 200, body: detail }),
      'PUT /asset/assets/1': () => puts.shift()!,
    });
    signInAs(ASSET_RIGHTS);
    render(<Registry modules={[]} />);
    fireEvent.click(await screen.findByText('LO#STB001'));
    const article = await screen.findByRole('article', { name: 'FL#STB001' });
    fireEvent.click(within(article).getByRole('button', { name: 'Modifica' }));
    detail = { ...detail, node: { ...PLANT[0]!, asset: { ...PLANT[0]!.asset, version: 4 } } };
    fireEvent.submit(screen.getByRole('form', { name: 'Modifica FL#STB001' }));
    expect(
      await screen.findByText(
        "L'asset è stato modificato da un altro utente. I dati sono stati ricaricati: rivedi e ripeti la modifica.",
      ),
    ).toHaveClass('msg--error');

    fireEvent.submit(screen.getByRole('form', { name: 'Modifica FL#STB001' }));
    await screen.findByRole('article', { name: 'FL#STB001' });
    expect(
      server.routes('PUT /asset/assets/1').map((c) => (c.body as { version: number }).version),
    ).toEqual([3, 4]);
  });

  it('asks before deleting, with the cost centre for a child and without for a top-level asset', async () => {
    stubServer({ ...ASSET_ROUTES, 'DELETE /asset/assets/1': () => ({ status: 204 }) });
    signInAs(ASSET_RIGHTS);
    render(<Registry modules={[]} />);
    fireEvent.click(await screen.findByText('LO#STB001'));
    const detail = await screen.findByRole('article', { name: 'FL#STB001' });
    await act(async () => fireEvent.click(within(detail).getByRole('button', { name: 'Elimina' })));
    await answerDialog("Eliminare l'asset FL#STB001 e il suo codice?", 'Elimina');
    expect(deleteQuestion(PLANT[1]!)).toBe(
      "Eliminare l'asset FL#STB001.V101, il codice e il centro di costo CC#V101 (se nessun altro asset lo usa)?",
    );
    expect(
      await screen.findByText("Seleziona un asset dall'albero o creane uno nuovo."),
    ).toBeInTheDocument();
  });
});

describe('asset PDF, print and label', () => {
  it('saves the PDF as the full code, prints it titled so and reports in the detail', async () => {
    let pdf: { status: number; body?: unknown } = { status: 200, body: '%PDF-1.7' };
    const server = stubServer({
      ...ASSET_ROUTES,
      'GET /pdf/print/asset/1': () => pdf,
      'GET /printing/printers': ok([
        { id: 5, nome: 'Ufficio', backend: 'SYSTEM_PDF', printer_name: '', is_default: true },
      ]),
      'POST /printing/jobs': ok({ id: 3 }),
      'POST /printing/jobs/3/complete': ok({}),
    });
    Object.assign(shell.answers, {
      dialog_save: () => '/home/bruno/FL#STB001.pdf',
      fs_write_file: () => null,
      list_system_printers: () => [],
      print_pdf: () => 'id richiesta Ufficio-12 (1 file)',
    });
    signInAs([...ASSET_RIGHTS, 'pdf.document.create', 'printing.job.create']);
    render(<Registry modules={[]} />);
    fireEvent.click(await screen.findByText('LO#STB001'));
    const detail = await screen.findByRole('article', { name: 'FL#STB001' });

    fireEvent.click(within(detail).getByRole('button', { name: 'PDF' }));
    await waitFor(() => expect(shell.calls.map((c) => c.cmd)).toContain('fs_write_file'));
    expect(shell.calls[0]).toEqual({
      cmd: 'dialog_save',
      args: { suggestedName: 'FL#STB001.pdf' },
    });

    fireEvent.click(within(detail).getByRole('button', { name: 'Stampa' }));
    expect(
      await within(detail).findByText('Inviato in stampa: id richiesta Ufficio-12 (1 file)'),
    ).toHaveClass('msg--ok');
    expect(server.routes('POST /printing/jobs')[0]!.body).toEqual({
      printer_id: 5,
      printer_name: 'Ufficio',
      kind: 'PDF',
      title: 'FL#STB001',
      source_app: 'asset',
      source_ref: 'LO#STB001',
      copies: 1,
    });

    pdf = { status: 403, body: { error: 'forbidden', message: 'Permesso negato.' } };
    fireEvent.click(within(detail).getByRole('button', { name: 'PDF' }));
    expect(await within(detail).findByText('Permesso negato.')).toHaveClass('msg--error');

    // Only a PDF printer: the label dialog has nowhere to send the code.
    fireEvent.click(within(detail).getByRole('button', { name: 'Etichetta' }));
    const dialog = screen.getByRole('dialog', { name: 'Etichetta LO#STB001' });
    expect(await within(dialog).findByText(/^Nessuna stampante disponibile/)).toBeInTheDocument();
  });
});

describe('codes and resources', () => {
  it('deletes only free codes and all of them at once after asking', async () => {
    const server = stubServer({
      'GET /asset/types': ok(TYPES),
      'GET /asset/codes': ok([
        {
          id: 1,
          code_id: 'LO#STB001',
          description: 'Stab.',
          asset_type: 'LOC',
          used_by: 'asset',
          version: 1,
        },
        {
          id: 2,
          code_id: 'LO#STB009',
          description: 'Libero',
          asset_type: 'LOC',
          used_by: null,
          version: 1,
        },
      ]),
      'DELETE /asset/codes': (_body, url) => ({
        status: 200,
        body: url.searchParams.has('dry_run') ? { deleted: 1 } : { deleted: 1, remaining: 0 },
      }),
    });
    signInAs(['asset.code.read', 'asset.code.delete']);
    render(<Registry modules={[]} />);
    const used = (await screen.findByText('LO#STB001')).closest('tr')!;
    expect(within(used).queryByRole('button', { name: 'Elimina' })).toBeNull();
    const free = screen.getByText('LO#STB009').closest('tr')!;
    expect(within(free).getByRole('button', { name: 'Elimina' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Elimina non usati' }));
    // The count asked is the server's, not that of the rows on screen.
    await answerDialog('Eliminare tutti i 1 codici non assegnati ad asset o risorse?', 'Elimina');
    expect(await screen.findByText('Eliminati: 1.')).toBeInTheDocument();
    expect(server.routes('DELETE /asset/codes').map((c) => c.url.search)).toEqual([
      '?dry_run=true',
      '?limit=500',
    ]);
  });

  it('filters by the type identifier and saves with the numeric type id', async () => {
    const server = stubServer({
      'GET /asset/types': ok(TYPES),
      'GET /asset/codes': ok([]),
      'GET /asset/resource-types': ok([
        { id: 1, type_id: 'RTYPE001', description: 'Person', is_system: true },
        { id: 3, type_id: 'RTYPE003', description: 'Company', is_system: true },
      ]),
      'GET /asset/resources': ok([]),
      'POST /asset/resources': ok({ id: 9, code_text: 'CO#0001' }),
    });
    signInAs(['asset.resource.read', 'asset.resource.create']);
    render(<Registry modules={[]} />);
    const filter = await screen.findByRole('combobox', { name: 'Tipo' });
    await screen.findByRole('option', { name: 'Company' });
    fireEvent.change(filter, { target: { value: 'RTYPE003' } });
    await vi.waitFor(() =>
      expect(server.routes('GET /asset/resources').at(-1)!.url.search).toBe(
        '?type_id=RTYPE003&limit=300&count=true',
      ),
    );

    fireEvent.click(screen.getByRole('button', { name: 'Nuova' }));
    const form = screen.getByRole('form', { name: 'Nuova risorsa' });
    expect(within(form).getByPlaceholderText('PE#CODICE')).toHaveValue('PE#');
    fireEvent.change(within(form).getByLabelText('Tipo *'), { target: { value: '3' } });
    const code = within(form).getByPlaceholderText('CO#CODICE');
    expect(code).toHaveValue('CO#');
    fireEvent.change(code, { target: { value: 'co#0001' } });
    fireEvent.change(within(form).getByLabelText('Nome / ragione sociale *'), {
      target: { value: 'Cantina' },
    });
    fireEvent.submit(form);
    expect(await screen.findByText('Risorsa CO#0001 salvata.')).toBeInTheDocument();
    expect(server.routes('POST /asset/resources')[0]!.body).toMatchObject({
      type_id: 3,
      code: { code_id: 'CO#0001', description: '' },
      name: 'Cantina',
    });
  });

  it('a resource form opened before the types arrive waits for them instead of sending type 0', async () => {
    const types = deferred<{ status: number; body: unknown }>();
    const server = stubServer({
      'GET /asset/types': ok(TYPES),
      'GET /asset/codes': ok([]),
      'GET /asset/resource-types': () => types.promise,
      'GET /asset/resources': ok([]),
      'POST /asset/resources': ok({ id: 9, code_text: 'PE#0001' }),
    });
    signInAs(['asset.resource.read', 'asset.resource.create']);
    render(<Registry modules={[]} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Nuova' }));
    const form = screen.getByRole('form', { name: 'Nuova risorsa' });
    expect(within(form).getByText('Caricamento dei tipi di risorsa…')).toBeInTheDocument();
    expect(within(form).getByRole('button', { name: 'Salva' })).toBeDisabled();
    fireEvent.submit(form);

    await act(async () =>
      types.resolve({
        status: 200,
        body: [{ id: 1, type_id: 'RTYPE001', description: 'Person', is_system: true }],
      }),
    );
    const ready = screen.getByRole('form', { name: 'Nuova risorsa' });
    expect(within(ready).getByLabelText('Tipo *')).toHaveValue('1');
    fireEvent.change(within(ready).getByLabelText('Nome / ragione sociale *'), {
      target: { value: 'Anna' },
    });
    fireEvent.submit(ready);
    expect(await screen.findByText('Risorsa PE#0001 salvata.')).toBeInTheDocument();
    expect(
      server.routes('POST /asset/resources').map((c) => (c.body as { type_id: number }).type_id),
    ).toEqual([1]);
  });
});
