import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubServer, type Route } from '../fetch-stub';
import { useSession } from '../session';
import {
  listPrintTargets,
  printLabel,
  printPdf,
  printTargetLabel,
  type Printer,
  type PrintTarget,
} from './print';
import { printer } from './fixture';

const shell = await vi.hoisted(async () => (await import('../fetch-stub')).fakeShell());

const UFFICIO = printer(1, 'Ufficio', { printer_name: 'ufficio-a4' });
const ZEBRA = printer(2, 'Zebra reparto', {
  backend: 'ZEBRA_ZPL',
  mode: 'TCP',
  host: '10.0.0.9',
  printer_name: 'zebra-raw',
  label_template_id: 4,
});
const SATO = printer(3, 'Sato', { backend: 'SATO_SBPL', is_default: true });
const MAGAZZINO = printer(4, 'Magazzino', { is_default: true });

const ok =
  (body: unknown): Route =>
  () => ({ status: 200, body });
const refused =
  (status: number, message: string): Route =>
  () => ({ status, body: { error: 'refused', message } });

beforeEach(() => {
  shell.calls.length = 0;
  for (const cmd of Object.keys(shell.answers)) delete shell.answers[cmd];
  useSession.setState({ serverUrl: 'http://srv', token: 'tok', terminalId: 'BANCO-1' });
});
afterEach(() => vi.unstubAllGlobals());

const registered = (p: Printer): PrintTarget => ({ kind: 'registered', printer: p });
const system = (name: string): PrintTarget => ({ kind: 'system', name });

describe('print targets', () => {
  it('offers the PDF printers in server order, then the queues no printer stands for', async () => {
    const server = stubServer({
      'GET /printing/printers': ok([UFFICIO, ZEBRA, SATO, MAGAZZINO]),
    });
    shell.answers.list_system_printers = () => [
      { name: 'zebra-raw', is_default: false },
      { name: 'Casa', is_default: true },
      { name: 'ufficio-a4', is_default: false },
      { name: 'Archivio', is_default: false },
    ];
    expect(await listPrintTargets(false)).toEqual([
      registered(UFFICIO),
      registered(MAGAZZINO),
      system('Casa'),
      system('Archivio'),
    ]);
    expect(server.calls[0]!.url.search).toBe('?only_active=true&limit=1000');

    // Labels go to registered label printers only: the terminal's queues are not asked for.
    shell.calls.length = 0;
    expect(await listPrintTargets(true)).toEqual([registered(ZEBRA), registered(SATO)]);
    expect(shell.calls).toEqual([]);
  });

  it('treats an unreadable printer list as empty and a failing shell as no queues', async () => {
    stubServer({ 'GET /printing/printers': refused(403, 'Permesso negato.') });
    shell.answers.list_system_printers = () => [{ name: 'Casa', is_default: true }];
    expect(await listPrintTargets(false)).toEqual([system('Casa')]);

    shell.answers.list_system_printers = () => {
      throw new Error('lpstat non disponibile (CUPS): No such file or directory');
    };
    expect(await listPrintTargets(false)).toEqual([]);
  });

  it.each<[string, PrintTarget, string]>([
    ['a registered printer', registered(UFFICIO), 'Ufficio'],
    ['the default printer', registered(MAGAZZINO), 'Magazzino (predefinita)'],
    ["a terminal's queue", system('Casa'), 'Casa (terminale)'],
  ])('%s is shown as %j', (_, target, label) => {
    expect(printTargetLabel(target)).toBe(label);
  });
});

/** The server's and the shell's calls of one print, in the order they happened. */
function recordPrint(routes: Record<string, Route>) {
  const log: Array<[string, unknown]> = [];
  const logged: Record<string, Route> = {};
  for (const [name, route] of Object.entries(routes)) {
    logged[name] = (body, url) => {
      log.push([name, body]);
      return route(body, url);
    };
  }
  stubServer(logged);
  const answer = (cmd: string, reply: (args: Record<string, unknown>) => unknown) => {
    shell.answers[cmd] = (args) => {
      log.push([cmd, args]);
      return reply(args);
    };
  };
  return { log, answer };
}

const PDF = new Blob([new Uint8Array([0x25, 0x50, 0x44, 0x46, 0xff])], { type: 'application/pdf' });
const JOB = ok({ id: 31, status: 'CREATED' });

describe('printPdf', () => {
  it('records the job, prints the bytes on the queue and reports success', async () => {
    const { log, answer } = recordPrint({
      'POST /printing/jobs': JOB,
      'POST /printing/jobs/31/complete': ok({ id: 31, status: 'SENT' }),
    });
    answer('print_pdf', () => 'id richiesta Magazzino-7 (1 file)');
    const noQueueName = printer(4, 'Magazzino', { printer_name: '' });

    await expect(printPdf(registered(noQueueName), PDF, 'EQ#1', 'asset', 'EQ#1', 2)).resolves.toBe(
      'id richiesta Magazzino-7 (1 file)',
    );
    expect(log).toEqual([
      [
        'POST /printing/jobs',
        {
          printer_id: 4,
          printer_name: 'Magazzino',
          kind: 'PDF',
          title: 'EQ#1',
          source_app: 'asset',
          source_ref: 'EQ#1',
          copies: 2,
        },
      ],
      [
        'print_pdf',
        { printerName: 'Magazzino', pdf: [37, 80, 68, 70, 255], copies: 2, title: 'EQ#1' },
      ],
      [
        'POST /printing/jobs/31/complete',
        { ok: true, message: 'id richiesta Magazzino-7 (1 file)' },
      ],
    ]);
  });

  it('prints on a terminal queue under its own name, one copy unless asked', async () => {
    const { log, answer } = recordPrint({
      'POST /printing/jobs': JOB,
      'POST /printing/jobs/31/complete': ok({}),
    });
    answer('print_pdf', () => 'ok');
    await printPdf(registered(UFFICIO), PDF, 'T', 'sales', 'R');
    await printPdf(system('Casa'), PDF, 'T', 'sales', 'R');
    const sent = log.filter(([name]) => name !== 'POST /printing/jobs/31/complete');
    expect(sent.map(([, body]) => body)).toMatchObject([
      { printer_id: 1, printer_name: 'Ufficio', copies: 1 },
      { printerName: 'ufficio-a4', copies: 1 },
      { printer_id: null, printer_name: 'Casa', copies: 1 },
      { printerName: 'Casa', copies: 1 },
    ]);
  });

  it.each<[string, () => unknown, Route, string]>([
    [
      'a failing lp',
      () => {
        throw new Error('lp: The printer or class does not exist.');
      },
      ok({}),
      'lp: The printer or class does not exist.',
    ],
    [
      'a refused success report',
      () => 'id richiesta Casa-3',
      // The first report (ok) is refused; the failure report that follows is answered.
      (() => {
        let calls = 0;
        return () =>
          calls++ === 0
            ? { status: 409, body: { error: 'conflict', message: 'Lavoro già chiuso.' } }
            : { status: 200, body: {} };
      })(),
      'Lavoro già chiuso.',
    ],
  ])(
    'after %s completes the job as failed and raises the message',
    async (_, lp, complete, text) => {
      const { log, answer } = recordPrint({
        'POST /printing/jobs': JOB,
        'POST /printing/jobs/31/complete': complete,
      });
      answer('print_pdf', lp);
      await expect(printPdf(system('Casa'), PDF, 'T', 'sales', 'R')).rejects.toThrow(
        `Stampa non riuscita: ${text}`,
      );
      expect(log.at(-1)).toEqual(['POST /printing/jobs/31/complete', { ok: false, message: text }]);
    },
  );

  it('raises a refused job unchanged and prints nothing; a refused failure report changes nothing', async () => {
    recordPrint({
      'POST /printing/jobs': refused(403, 'Permesso negato: serve printing.job.create.'),
    });
    await expect(printPdf(system('Casa'), PDF, 'T', 'sales', 'R')).rejects.toMatchObject({
      status: 403,
      message: 'Permesso negato: serve printing.job.create.',
    });
    expect(shell.calls).toEqual([]);

    recordPrint({
      'POST /printing/jobs': JOB,
      'POST /printing/jobs/31/complete': refused(500, 'Errore interno.'),
    });
    shell.answers.print_pdf = () => {
      throw new Error('lp: spento');
    };
    await expect(printPdf(system('Casa'), PDF, 'T', 'sales', 'R')).rejects.toThrow(
      'Stampa non riuscita: lp: spento',
    );
  });
});

describe('printLabel', () => {
  const render = (mode: string) =>
    ok({
      payload: '^XA^FDValvola è^FS^XZ',
      mode,
      host: '10.0.0.9',
      port: 9100,
      timeout_s: 10,
      queue_name: 'zebra-raw',
    });
  const PAYLOAD = [...new TextEncoder().encode('^XA^FDValvola è^FS^XZ')];

  it.each<[string, string, Record<string, unknown>]>([
    ['TCP', 'send_raw_tcp', { host: '10.0.0.9', port: 9100, payload: PAYLOAD, timeoutS: 10 }],
    ['QUEUE', 'send_raw_queue', { printerName: 'zebra-raw', payload: PAYLOAD }],
  ])('a %s printer gets the rendered payload through %s', async (mode, cmd, args) => {
    const { log, answer } = recordPrint({
      'POST /printing/labels/render': render(mode),
      'POST /printing/jobs': JOB,
      'POST /printing/jobs/31/complete': ok({}),
    });
    answer(cmd, () => '21 byte inviati');
    await expect(
      printLabel(ZEBRA, 'asset', 12, { code: 'EQ#VAL001' }, 'EQ#VAL001', 3),
    ).resolves.toBe('21 byte inviati');
    expect(log).toEqual([
      [
        'POST /printing/labels/render',
        {
          printer_id: 2,
          source_kind: 'asset',
          source_id: 12,
          data: { code: 'EQ#VAL001' },
          copies: 3,
        },
      ],
      [
        'POST /printing/jobs',
        {
          printer_id: 2,
          kind: 'LABEL',
          title: 'EQ#VAL001',
          source_app: 'asset',
          source_ref: 'EQ#VAL001',
          copies: 3,
        },
      ],
      [cmd, args],
      ['POST /printing/jobs/31/complete', { ok: true, message: '21 byte inviati' }],
    ]);
  });

  it('reports a failed delivery with its own prefix; data without a code gives an empty reference', async () => {
    const { log, answer } = recordPrint({
      'POST /printing/labels/render': render('TCP'),
      'POST /printing/jobs': JOB,
      'POST /printing/jobs/31/complete': ok({}),
    });
    answer('send_raw_tcp', () => {
      throw new Error('connessione a 10.0.0.9:9100 fallita: Connection refused');
    });
    await expect(printLabel(ZEBRA, 'generic', null, { text1: 'PROVA' }, 'Prova')).rejects.toThrow(
      'Stampa etichetta non riuscita: connessione a 10.0.0.9:9100 fallita: Connection refused',
    );
    expect(log[1]![1]).toMatchObject({ source_app: 'generic', source_ref: '', copies: 1 });
    expect(log.at(-1)![1]).toEqual({
      ok: false,
      message: 'connessione a 10.0.0.9:9100 fallita: Connection refused',
    });
  });

  it('stops at a refused render: no job, nothing sent', async () => {
    const { log } = recordPrint({
      'POST /printing/labels/render': refused(
        409,
        'La stampante Zebra reparto non ha un modello etichetta: sceglierlo in Stampanti.',
      ),
    });
    await expect(printLabel(ZEBRA, 'asset', 12, { code: 'X' }, 'X')).rejects.toMatchObject({
      status: 409,
      message: 'La stampante Zebra reparto non ha un modello etichetta: sceglierlo in Stampanti.',
    });
    expect(log).toHaveLength(1);
    expect(shell.calls).toEqual([]);
  });
});
