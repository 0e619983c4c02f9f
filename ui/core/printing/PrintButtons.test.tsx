import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api';
import { stubServer, type Route } from '../fetch-stub';
import type { Message } from '../MessageLine';
import { ArchiveButton, LabelButton, PdfButton, PrintButton } from './PrintButtons';
import { PrintDialog } from './PrintDialog';
import { signInAs } from '../test-session';
import { printer } from './fixture';

const shell = await vi.hoisted(async () => (await import('../fetch-stub')).fakeShell());

const ZEBRA = printer(2, 'Zebra', { backend: 'ZEBRA_ZPL', mode: 'TCP', host: '10.0.0.9' });
const SATO = printer(3, 'Sato', { backend: 'SATO_SBPL', is_default: true });

const ok =
  (body: unknown): Route =>
  () => ({ status: 200, body });

const ALL = [
  'printing.job.create',
  'pdf.document.create',
  'documenti.documento.create',
  'printing.printer.read',
];

beforeEach(() => {
  shell.calls.length = 0;
  for (const cmd of Object.keys(shell.answers)) delete shell.answers[cmd];
  shell.answers.list_system_printers = () => [];
  signInAs(ALL);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('print dialog', () => {
  it('sends a PDF with only one place to go there at once, with one copy', async () => {
    stubServer({ 'GET /printing/printers': ok([printer(1, 'Ufficio'), ZEBRA]) });
    const choose = vi.fn();
    render(<PrintDialog forLabels={false} title="Stampa X" onChoose={choose} onCancel={vi.fn()} />);
    expect(screen.getByText('Ricerca stampanti…')).toBeInTheDocument();
    await waitFor(() => expect(choose).toHaveBeenCalledTimes(1));
    expect(choose).toHaveBeenCalledWith({ kind: 'registered', printer: printer(1, 'Ufficio') }, 1);
    expect(screen.queryByRole('button', { name: /Ufficio/ })).toBeNull();
  });

  it('lists label printers even when there is one, the default first and marked; copies stay in 1..99', async () => {
    stubServer({ 'GET /printing/printers': ok([ZEBRA, printer(1, 'Ufficio'), SATO]) });
    const choose = vi.fn();
    render(<PrintDialog forLabels title="Etichetta X" onChoose={choose} onCancel={vi.fn()} />);
    expect(screen.getByRole('dialog', { name: 'Etichetta X' })).toBeInTheDocument();
    const targets = await screen.findAllByRole('button', { name: /Zebra|Sato/ });
    expect(targets.map((b) => b.textContent)).toEqual([
      'Sato (predefinita)SATO_SBPL',
      'ZebraZEBRA_ZPL · 10.0.0.9',
    ]);
    expect(targets[0]).toHaveClass('is-default');
    expect(targets[1]).not.toHaveClass('is-default');

    const copies = screen.getByLabelText('Copie');
    fireEvent.change(copies, { target: { value: '0' } });
    expect(copies).toHaveValue(1);
    fireEvent.change(copies, { target: { value: '250' } });
    expect(copies).toHaveValue(99);
    fireEvent.change(copies, { target: { value: '3' } });
    fireEvent.click(targets[1]!);
    expect(choose).toHaveBeenCalledWith({ kind: 'registered', printer: ZEBRA }, 3);

    // One label printer is still a choice to make.
    choose.mockClear();
    stubServer({ 'GET /printing/printers': ok([ZEBRA]) });
    render(<PrintDialog forLabels title="Etichetta Y" onChoose={choose} onCancel={vi.fn()} />);
    const dialog = screen.getByRole('dialog', { name: 'Etichetta Y' });
    expect(await within(dialog).findByRole('button', { name: /Zebra/ })).toBeInTheDocument();
    expect(choose).not.toHaveBeenCalled();
  });

  it('says where to register a printer when there is none, and cancels', async () => {
    stubServer({ 'GET /printing/printers': ok([]) });
    const cancel = vi.fn();
    render(<PrintDialog forLabels={false} title="Stampa X" onChoose={vi.fn()} onCancel={cancel} />);
    expect(
      await screen.findByText(
        'Nessuna stampante disponibile: registrala in Trasversali → Stampanti o configurane una sul terminale.',
      ),
    ).toHaveClass('text-error');
    fireEvent.click(screen.getByRole('button', { name: 'Annulla' }));
    expect(cancel).toHaveBeenCalled();
  });
});

describe('print buttons', () => {
  it('show only with their permissions', () => {
    signInAs(['printing.job.create', 'documenti.documento.create']);
    const noop = () => undefined;
    render(
      <>
        <PdfButton kind="asset" id={1} fileName="a.pdf" onMessage={noop} />
        <PrintButton
          fetchPdf={() => Promise.resolve(new Blob())}
          title="A"
          sourceApp="asset"
          sourceRef="A"
          onMessage={noop}
        />
        <LabelButton sourceKind="asset" sourceId={1} code="A" title="A" onMessage={noop} />
        <ArchiveButton kind="asset" id={1} onMessage={noop} />
      </>,
    );
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Etichetta']);
  });

  it('"Stampa" fetches the PDF once a printer is chosen and reports the outcome', async () => {
    stubServer({
      'GET /printing/printers': ok([printer(1, 'Ufficio', { printer_name: 'uff' })]),
      'POST /printing/jobs': ok({ id: 9 }),
      'POST /printing/jobs/9/complete': ok({}),
    });
    shell.answers.print_pdf = () => 'id richiesta uff-1 (1 file)';
    const fetchPdf = vi.fn(() => Promise.resolve(new Blob(['%PDF'])));
    const messages: Message[] = [];
    render(
      <PrintButton
        fetchPdf={fetchPdf}
        title="EQ#1"
        sourceApp="asset"
        sourceRef="EQ#1"
        onMessage={(m) => messages.push(m)}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Stampa' }));
    await waitFor(() => expect(messages).toHaveLength(1));
    expect(messages[0]).toEqual({
      ok: true,
      text: 'Inviato in stampa: id richiesta uff-1 (1 file)',
    });
    expect(fetchPdf).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('"Stampa" reports a PDF the server refuses, and records no job', async () => {
    const server = stubServer({
      'GET /printing/printers': ok([printer(1, 'Ufficio')]),
    });
    const messages: Message[] = [];
    render(
      <PrintButton
        fetchPdf={() => Promise.reject(new ApiError(404, 'not_found', 'Asset non trovato.'))}
        title="EQ#1"
        sourceApp="asset"
        sourceRef="EQ#1"
        onMessage={(m) => messages.push(m)}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Stampa' }));
    await waitFor(() => expect(messages).toEqual([{ ok: false, text: 'Asset non trovato.' }]));
    expect(server.routes('POST /printing/jobs')).toEqual([]);
  });

  it('"Etichetta" prints the code on the chosen label printer', async () => {
    const server = stubServer({
      'GET /printing/printers': ok([ZEBRA]),
      'POST /printing/labels/render': ok({
        payload: '^XA^XZ',
        mode: 'TCP',
        host: '10.0.0.9',
        port: 9100,
        timeout_s: 10,
        queue_name: 'Zebra',
      }),
      'POST /printing/jobs': ok({ id: 5 }),
      'POST /printing/jobs/5/complete': ok({}),
    });
    shell.answers.send_raw_tcp = () => '6 byte inviati a 10.0.0.9:9100';
    const messages: Message[] = [];
    render(
      <LabelButton
        sourceKind="asset"
        sourceId={12}
        code="EQ#VAL001"
        title="EQ#VAL001"
        onMessage={(m) => messages.push(m)}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Etichetta' }));
    expect(screen.getByRole('dialog', { name: 'Etichetta EQ#VAL001' })).toBeInTheDocument();
    fireEvent.click(await screen.findByRole('button', { name: /Zebra/ }));
    await waitFor(() =>
      expect(messages).toEqual([
        { ok: true, text: 'Etichetta inviata: 6 byte inviati a 10.0.0.9:9100' },
      ]),
    );
    expect(server.routes('POST /printing/labels/render')[0]!.body).toEqual({
      printer_id: 2,
      source_kind: 'asset',
      source_id: 12,
      data: { code: 'EQ#VAL001' },
      copies: 1,
    });
  });

  it('"Archivia" reports the filed PDF, or the refusal with its reason', async () => {
    let answer = { status: 200, body: '%PDF' as unknown };
    stubServer({ 'GET /pdf/print/workorder/3': () => answer });
    const messages: Message[] = [];
    render(<ArchiveButton kind="workorder" id={3} onMessage={(m) => messages.push(m)} />);
    const button = screen.getByRole('button', { name: 'Archivia' });
    expect(button).toHaveAttribute(
      'title',
      "Genera il PDF e lo conserva nei documenti dell'oggetto (Nextcloud o archivio del server)",
    );
    fireEvent.click(button);
    await waitFor(() => expect(messages).toHaveLength(1));
    answer = {
      status: 502,
      body: {
        error: 'storage',
        message: 'Archivio non raggiungibile.',
        details: { reason: 'timeout' },
      },
    };
    fireEvent.click(button);
    await waitFor(() => expect(messages).toHaveLength(2));
    expect(messages).toEqual([
      { ok: true, text: 'PDF archiviato nei documenti.' },
      { ok: false, text: 'Archivio non raggiungibile. (timeout)' },
    ]);
  });
});
