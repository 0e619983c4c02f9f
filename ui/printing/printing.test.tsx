import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubServer, type Route } from '../core/fetch-stub';
import { setLang } from '../core/lang';
import type { PrintingChoices, TemplateDetail } from './api';
import { Printing } from './Printing';
import { answerDialog } from '../core/test-dialogs';
import { signInAs } from '../core/test-session';

const shell = await vi.hoisted(async () => (await import('../core/fetch-stub')).fakeShell());

const CHOICES: PrintingChoices = {
  backends: [
    ['SYSTEM_PDF', 'Stampante di sistema (PDF)'],
    ['ZEBRA_ZPL', 'Etichettatrice Zebra (ZPL)'],
    ['SATO_SBPL', 'Etichettatrice SATO (SBPL)'],
  ],
  modes: [
    ['QUEUE', 'Coda di sistema (RAW)'],
    ['TCP', 'Rete (TCP)'],
  ],
  field_types: [
    ['TEXT', 'Testo'],
    ['QR', 'QR code'],
    ['CODE128', 'Code 128'],
  ],
  sources: [
    ['asset', ['code', 'description', 'full_code']],
    ['generic', ['code', 'text1', 'text2']],
  ],
};

const TEMPLATES = [
  { id: 4, nome: 'Targhetta asset', source_kind: 'asset' },
  { id: 6, nome: 'Vuoto', source_kind: 'generic' },
];

const TARGHETTA: TemplateDetail = {
  template: TEMPLATES[0]!,
  fields: [
    {
      id: 40,
      ordine: 1,
      field_type: 'QR',
      source: 'code',
      text_template: '',
      x: 20,
      y: 20,
      width: 5,
      height: 0,
      max_length: 40,
      bold: false,
      italic: true,
      visible: false,
    },
    {
      id: 41,
      ordine: 2,
      field_type: 'TEXT',
      source: 'template',
      text_template: 'Cod. {{code}}',
      x: 200,
      y: 30,
      width: 30,
      height: 30,
      max_length: 30,
      bold: true,
      italic: false,
      visible: true,
    },
  ],
  preview_zpl: '^XA\n^FO20,20^BQN,2,5^FDQA,EQ#ESE010101^FS\n^XZ',
};

const ZEBRA = {
  id: 2,
  nome: 'Zebra reparto',
  backend: 'ZEBRA_ZPL',
  mode: 'QUEUE',
  host: '',
  port: 9100,
  printer_name: 'zebra-raw',
  label_template_id: 4,
  is_default: false,
  is_active: true,
};
const UFFICIO = { ...ZEBRA, id: 1, nome: 'Ufficio', backend: 'SYSTEM_PDF' };

const ok =
  (body: unknown): Route =>
  () => ({ status: 200, body });

const BASE: Record<string, Route> = {
  'GET /printing/choices': ok(CHOICES),
  'GET /printing/templates': ok(TEMPLATES),
  'GET /printing/printers': ok([UFFICIO, ZEBRA]),
  'GET /printing/templates/4': ok(TARGHETTA),
  'GET /printing/templates/6': ok({ template: TEMPLATES[1], fields: [], preview_zpl: '^XA^XZ' }),
  'GET /printing/jobs': ok([]),
};

beforeEach(() => {
  shell.calls.length = 0;
  for (const cmd of Object.keys(shell.answers)) delete shell.answers[cmd];
  signInAs([], { is_superuser: true });
});
afterEach(() => {
  setLang('it');
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const tabNames = () => screen.getAllByRole('tab').map((t) => t.textContent);

describe('screen', () => {
  it('shows the tabs the user may open; the printers only once the choices are there', async () => {
    signInAs(['printing.printer.read']);
    let release: () => void = () => undefined;
    const choices = new Promise<{ status: number; body: unknown }>(
      (resolve) => (release = () => resolve({ status: 200, body: CHOICES })),
    );
    stubServer({ ...BASE, 'GET /printing/choices': () => choices });
    render(<Printing />);
    expect(screen.getByRole('heading', { name: 'Stampanti' })).toBeInTheDocument();
    expect(tabNames()).toEqual(['Stampanti']);
    expect(screen.queryByText('Stampanti registrate')).toBeNull();
    act(() => release());
    expect(await screen.findByText('Stampanti registrate')).toBeInTheDocument();
    // Reading only: no "Nuovo".
    expect(screen.queryByRole('button', { name: 'Nuovo' })).toBeNull();
  });

  it('translates its title and tabs, and reloads choices and templates on every tab change', async () => {
    setLang('en');
    const server = stubServer(BASE);
    render(<Printing />);
    expect(tabNames()).toEqual(['Printers', 'Label templates', 'Jobs']);
    expect(screen.getByRole('heading', { name: 'Printers' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('tab', { name: 'Jobs' }));
    fireEvent.click(screen.getByRole('tab', { name: 'Label templates' }));
    await waitFor(() => expect(server.routes('GET /printing/choices')).toHaveLength(3));
    expect(server.routes('GET /printing/templates').length).toBeGreaterThanOrEqual(3);
  });
});

describe('printers tab', () => {
  it('sends the defaults for what is left empty, numbers as numbers and the template by id; reloads after each save', async () => {
    const server = stubServer({
      ...BASE,
      'GET /printing/printers': ok([]),
      'POST /printing/printers': ok({ id: 9 }),
    });
    render(<Printing />);
    const panel = await screen.findByRole('tabpanel', { name: 'Stampanti' });
    fireEvent.click(await within(panel).findByRole('button', { name: 'Nuovo' }));
    fireEvent.change(within(panel).getByLabelText('Nome *'), { target: { value: 'Ufficio' } });
    fireEvent.click(within(panel).getByRole('button', { name: 'Crea' }));
    expect(await within(panel).findByText('Creato.')).toBeInTheDocument();

    fireEvent.click(within(panel).getByRole('button', { name: 'Nuovo' }));
    fireEvent.change(within(panel).getByLabelText('Nome *'), { target: { value: 'Zebra' } });
    fireEvent.change(within(panel).getByLabelText('Backend'), { target: { value: 'ZEBRA_ZPL' } });
    fireEvent.change(within(panel).getByLabelText('Consegna'), { target: { value: 'TCP' } });
    fireEvent.change(within(panel).getByLabelText('Porta'), { target: { value: '6101' } });
    fireEvent.change(within(panel).getByLabelText('Modello etichetta'), {
      target: { value: '4' },
    });
    fireEvent.click(within(panel).getByLabelText('Predefinita'));
    fireEvent.click(within(panel).getByRole('button', { name: 'Crea' }));
    await waitFor(() => expect(server.routes('POST /printing/printers')).toHaveLength(2));

    expect(server.routes('POST /printing/printers').map((c) => c.body)).toEqual([
      {
        nome: 'Ufficio',
        backend: 'SYSTEM_PDF',
        mode: 'QUEUE',
        host: '',
        port: 9100,
        printer_name: '',
        label_width_dots: 480,
        label_height_dots: 480,
        darkness: 3,
        speed: 2,
        default_per_app: '',
        label_template_id: null,
        is_default: false,
        is_active: true,
      },
      expect.objectContaining({
        backend: 'ZEBRA_ZPL',
        mode: 'TCP',
        port: 6101,
        label_template_id: 4,
        is_default: true,
      }),
    ]);
    // The server may have cleared another default: the list is read again after every save.
    await waitFor(() => expect(server.routes('GET /printing/printers')).toHaveLength(3));
  });

  it('shows the template of a printer by its name', async () => {
    stubServer(BASE);
    render(<Printing />);
    const row = (await screen.findByText('Zebra reparto')).closest('tr')!;
    expect(within(row).getByText('Targhetta asset')).toBeInTheDocument();
    expect(within(row).getByText('Etichettatrice Zebra (ZPL)')).toBeInTheDocument();
  });
});

describe('jobs tab', () => {
  it('lists the jobs with a red status for a failure and its text as the outcome', async () => {
    stubServer({
      ...BASE,
      'GET /printing/jobs': ok([
        {
          id: 2,
          created_at: '2024-05-06T08:30:00Z',
          kind: 'PDF',
          title: 'FL#STB001',
          printer_name: 'Ufficio',
          copies: 2,
          status: 'FAILED',
          message: 'lp: printer not found',
          username: 'piero',
          terminal_id: 'BANCO-1',
        },
        {
          id: 1,
          created_at: '2024-05-06T08:00:00Z',
          kind: 'LABEL',
          title: 'EQ#1',
          printer_name: 'Zebra reparto',
          copies: 1,
          status: 'SENT',
          message: '120 byte inviati a 10.0.0.9:9100',
          username: 'piero',
          terminal_id: '',
        },
      ]),
    });
    render(<Printing />);
    fireEvent.click(screen.getByRole('tab', { name: 'Lavori' }));
    const failed = (await screen.findByText('FL#STB001')).closest('tr')!;
    const cells = within(failed)
      .getAllByRole('cell')
      .map((c) => c.textContent);
    expect(cells.slice(1)).toEqual([
      'PDF',
      'FL#STB001',
      'Ufficio',
      '2',
      'FAILED',
      'lp: printer not found',
      'piero',
      'BANCO-1',
    ]);
    expect(cells[0]).toMatch(/^06\/05\/2024/);
    expect(within(failed).getByText('FAILED')).toHaveClass('badge--light-red');
    expect(screen.getByText('SENT')).toHaveClass('badge--teal');
  });

  it('says so when the log cannot be read', async () => {
    stubServer({
      ...BASE,
      'GET /printing/jobs': () => ({ status: 500, body: { error: 'x', message: 'Guasto.' } }),
    });
    render(<Printing />);
    fireEvent.click(screen.getByRole('tab', { name: 'Lavori' }));
    expect(await screen.findByText('Guasto.')).toHaveClass('msg--error');
    expect(screen.getByText('Nessun lavoro di stampa.')).toBeInTheDocument();
  });
});

async function openTemplates(routes: Record<string, Route> = {}) {
  const server = stubServer({ ...BASE, ...routes });
  render(<Printing />);
  fireEvent.click(screen.getByRole('tab', { name: 'Modelli etichetta' }));
  const panel = await screen.findByRole('tabpanel', { name: 'Modelli etichetta' });
  // The editor comes once the printing choices have loaded; under load that can take a while.
  await within(panel).findByText(/^Seleziona o crea un modello/);
  return { server, panel };
}

const pick = async (panel: HTMLElement, name: string) => {
  fireEvent.click(await within(panel).findByRole('button', { name: new RegExp(`^${name}`) }));
  return within(panel).findByRole('article', { name });
};

describe('template editor', () => {
  it('lists the templates and shows the chosen one with its fields and preview', async () => {
    const { panel } = await openTemplates();
    expect(
      within(panel).getByText(
        'Seleziona o crea un modello. I campi sono posizionati in dots (203 dpi ≈ 8 dots/mm).',
      ),
    ).toBeInTheDocument();
    const view = await pick(panel, 'Targhetta asset');
    expect(within(view).getByText('oggetto: asset · 2 campi')).toBeInTheDocument();
    const rows = within(view).getAllByRole('row').slice(1);
    expect(
      within(rows[0]!)
        .getAllByRole('cell')
        .map((c) => c.textContent),
    ).toEqual(['1', 'QR', 'code', '', '20', '20', '5', '0', '40', 'Inascosto', '×']);
    expect(within(rows[1]!).getAllByRole('cell')[9]!.textContent).toBe('B ');
    expect(within(view).getByText(/\^BQN,2,5/)).toBeInTheDocument();

    const empty = await pick(panel, 'Vuoto');
    expect(within(empty).getByText('Nessun campo: aggiungine uno sotto.')).toBeInTheDocument();
    expect(within(empty).getByText('^XA^XZ')).toBeInTheDocument();
  });

  it('relabels the size fields by element kind and sends a text its source does not use', async () => {
    const { server, panel } = await openTemplates({
      'POST /printing/templates/4/fields': ok({ id: 42 }),
    });
    const view = await pick(panel, 'Targhetta asset');
    const form = within(view).getByRole('form', { name: 'Nuovo campo' });
    const f = within(form);
    expect(f.getByLabelText('Tipo')).toHaveValue('TEXT');
    expect(f.getByLabelText('Larg.')).toHaveValue(24);
    expect(f.getByLabelText('Testo {{chiave}}')).toBeDisabled();

    fireEvent.change(f.getByLabelText('Tipo'), { target: { value: 'QR' } });
    expect(f.getByLabelText('Modulo')).toBeInTheDocument();
    expect(f.getByLabelText('—')).toBeInTheDocument();
    fireEvent.change(f.getByLabelText('Tipo'), { target: { value: 'CODE128' } });
    expect(f.getByLabelText('Pitch')).toBeInTheDocument();
    expect(f.getByLabelText('Alt.')).toBeInTheDocument();

    expect(
      Array.from((f.getByLabelText('Sorgente') as HTMLSelectElement).options).map((o) => o.value),
    ).toEqual(['code', 'description', 'full_code', 'template']);
    fireEvent.change(f.getByLabelText('Sorgente'), { target: { value: 'template' } });
    fireEvent.change(f.getByLabelText('Testo {{chiave}}'), { target: { value: 'N. {{code}}' } });
    fireEvent.change(f.getByLabelText('Sorgente'), { target: { value: 'full_code' } });
    expect(f.getByLabelText('Testo {{chiave}}')).toBeDisabled();
    expect(f.getByLabelText('Testo {{chiave}}')).toHaveValue('N. {{code}}');
    fireEvent.change(f.getByLabelText('X'), { target: { value: '120' } });
    fireEvent.click(f.getByLabelText('B'));

    const loads = server.routes('GET /printing/templates/4').length;
    fireEvent.click(f.getByRole('button', { name: 'Aggiungi campo' }));
    expect(await within(panel).findByText('Campo aggiunto.')).toBeInTheDocument();
    expect(server.routes('POST /printing/templates/4/fields')[0]!.body).toEqual({
      field_type: 'CODE128',
      source: 'full_code',
      text_template: 'N. {{code}}',
      x: 120,
      y: 10,
      width: 24,
      height: 24,
      max_length: 20,
      bold: true,
      ordine: 3,
    });
    await waitFor(() =>
      expect(server.routes('GET /printing/templates/4').length).toBeGreaterThan(loads),
    );
    // The form keeps its values for the next field.
    expect(within(panel).getByLabelText('X')).toHaveValue(120);
  });

  it('removes a field at once, and reports a refused action in red', async () => {
    let refuse = false;
    const { server, panel } = await openTemplates({
      'DELETE /printing/templates/4/fields/41': () =>
        refuse
          ? { status: 404, body: { error: 'not_found', message: 'Campo non trovato.' } }
          : { status: 204 },
    });
    const view = await pick(panel, 'Targhetta asset');
    fireEvent.click(within(view).getByRole('button', { name: 'Rimuovi il campo 2' }));
    expect(await within(panel).findByText('Campo rimosso.')).toHaveClass('msg--ok');
    refuse = true;
    fireEvent.click(within(view).getByRole('button', { name: 'Rimuovi il campo 2' }));
    expect(await within(panel).findByText('Campo non trovato.')).toHaveClass('msg--error');
    expect(server.routes('DELETE /printing/templates/4/fields/41')).toHaveLength(2);
  });

  it('test-prints on a label printer with sample values, then offers the choice again', async () => {
    const { server, panel } = await openTemplates({
      'POST /printing/labels/render': ok({
        payload: '^XA^XZ',
        mode: 'QUEUE',
        host: '',
        port: 9100,
        timeout_s: 10,
        queue_name: 'zebra-raw',
      }),
      'POST /printing/jobs': ok({ id: 8 }),
      'POST /printing/jobs/8/complete': ok({}),
    });
    shell.answers.send_raw_queue = () => 'id richiesta zebra-raw-3';
    const view = await pick(panel, 'Targhetta asset');
    const select = within(view).getByLabelText('Stampa prova su…');
    // Only the label printers are offered.
    expect(Array.from((select as HTMLSelectElement).options).map((o) => o.text)).toEqual([
      'Stampa prova su…',
      'Zebra reparto',
    ]);
    fireEvent.change(select, { target: { value: '2' } });
    expect(await within(panel).findByText('Etichetta di prova inviata.')).toBeInTheDocument();
    expect(select).toHaveValue('');
    expect(server.routes('POST /printing/labels/render')[0]!.body).toEqual({
      printer_id: 2,
      source_kind: 'generic',
      source_id: null,
      data: { text1: 'PROVA', text2: 'Targhetta asset', code: 'TEST-123' },
      copies: 1,
    });
    expect(server.routes('POST /printing/jobs')[0]!.body).toMatchObject({
      title: 'Prova Targhetta asset',
      source_ref: 'TEST-123',
    });
  });

  it('offers no test print without a label printer or without the right to print', async () => {
    signInAs([
      'printing.printer.read',
      'printing.labeltemplate.read',
      'printing.labeltemplate.update',
    ]);
    const { panel } = await openTemplates();
    const view = await pick(panel, 'Targhetta asset');
    expect(within(view).queryByLabelText('Stampa prova su…')).toBeNull();
    expect(within(view).queryByRole('button', { name: 'Elimina' })).toBeNull();
  });

  it('creates a template and opens it; deletes it after asking', async () => {
    const created = { template: { id: 7, nome: 'Ripiano', source_kind: 'generic' }, fields: [] };
    const { server, panel } = await openTemplates({
      'POST /printing/templates': ok({ ...created, preview_zpl: '' }),
      'GET /printing/templates/7': ok({ ...created, preview_zpl: '^XA^XZ' }),
      'DELETE /printing/templates/7': () => ({ status: 204 }),
    });
    const plus = within(panel).getByTitle('Crea modello');
    expect(plus).toBeDisabled();
    fireEvent.change(within(panel).getByLabelText('Nome modello'), {
      target: { value: 'Ripiano' },
    });
    expect(within(panel).getByLabelText('Oggetto')).toHaveValue('asset');
    fireEvent.change(within(panel).getByLabelText('Oggetto'), { target: { value: 'generic' } });
    fireEvent.click(plus);
    expect(await within(panel).findByText('Modello creato.')).toBeInTheDocument();
    expect(server.routes('POST /printing/templates')[0]!.body).toEqual({
      nome: 'Ripiano',
      source_kind: 'generic',
    });
    expect(within(panel).getByLabelText('Nome modello')).toHaveValue('');
    const view = await within(panel).findByRole('article', { name: 'Ripiano' });

    fireEvent.click(within(view).getByRole('button', { name: 'Elimina' }));
    await answerDialog('Eliminare il modello?', 'Elimina');
    expect(await within(panel).findByText('Modello eliminato.')).toBeInTheDocument();
    expect(within(panel).getByText(/^Seleziona o crea un modello/)).toBeInTheDocument();
  });
});
