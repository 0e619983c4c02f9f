import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api';
import { useSession } from '../session';
import { exportCsv } from './csv';
import { useBusy } from './busy';
import { withExtension } from './save';
import {
  dispositionName,
  downloadFile,
  exportXlsx,
  fetchBlob,
  fetchPdf,
  importSheet,
  uploadFile,
} from './transfer';

const fetchMock = vi.fn<typeof fetch>();
/** Name and bytes of every file offered as a browser download. */
let saved: Array<{ name: string; blob: Blob }> = [];

beforeEach(() => {
  vi.useFakeTimers();
  fetchMock.mockReset();
  vi.stubGlobal('fetch', fetchMock);
  saved = [];
  const blobs = new Map<string, Blob>();
  URL.createObjectURL = (blob: Blob) => {
    const url = `blob:${blobs.size}`;
    blobs.set(url, blob);
    return url;
  };
  URL.revokeObjectURL = (url: string) => void blobs.delete(url);
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
    this: HTMLAnchorElement,
  ) {
    saved.push({ name: this.download, blob: blobs.get(this.getAttribute('href') ?? '')! });
  });
  useSession.setState({
    serverUrl: 'http://srv:8080/api/',
    terminalId: 'BANCO-2',
    token: 'tok',
    user: null,
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  useBusy.setState({ count: 0, label: '', progress: null });
});

function reply(
  status: number,
  body: string | Uint8Array<ArrayBuffer>,
  headers: Record<string, string> = {},
) {
  return new Response(body, { status, headers });
}

describe('file names', () => {
  it.each([
    ['articoli', '.xlsx', 'articoli.xlsx'],
    ['articoli.xlsx', '.xlsx', 'articoli.xlsx'],
    ['ARTICOLI.XLSX', '.xlsx', 'ARTICOLI.XLSX'],
    ['report.xlsx', '.csv', 'report.xlsx.csv'],
  ])('%s with %s is saved as %s', (name, extension, expected) => {
    expect(withExtension(name, extension)).toBe(expected);
  });

  it.each<[string | null, string | null]>([
    [`attachment; filename="Unit__.xlsx"; filename*=UTF-8''Unit%C3%A0%20di.xlsx`, 'Unità di.xlsx'],
    [`attachment; filename*=utf-8''%E2%82%AC.pdf; filename="E.pdf"`, '€.pdf'],
    [`attachment; filename*=UTF-8''%ZZ.pdf; filename="rotto.pdf"`, 'rotto.pdf'],
    [`attachment; filename*=UTF-8''..%2F..%2Fx.sh`, 'x.sh'],
    ['attachment; FILENAME=piano.pdf; size=3', 'piano.pdf'],
    ['attachment;filename="a;b.pdf"', 'a'],
    ['attachment; filename="../../.config/autostart/x.desktop"', 'x.desktop'],
    ['attachment; filename="C:\\temp\\y.pdf"', 'y.pdf'],
    ['attachment; filename=""', null],
    ['attachment; filename="a/.."', null],
    ['inline', null],
    [null, null],
  ])('Content-Disposition %j names %j', (header, name) => {
    expect(dispositionName(header)).toBe(name);
  });
});

describe('downloads', () => {
  it("saves under the given name, or the server's when asked and given", async () => {
    const file = () =>
      reply(200, new Uint8Array([1, 2, 3]), {
        'Content-Disposition': 'attachment; filename="dal-server.pdf"',
      });
    fetchMock.mockResolvedValueOnce(file()).mockResolvedValueOnce(file());
    await downloadFile('/pdf/print/workorder/7', 'wo-7.pdf');
    await downloadFile('/pdf/print/workorder/7', 'wo-7.pdf', true);
    expect(saved.map((s) => s.name)).toEqual(['wo-7.pdf', 'dal-server.pdf']);
    expect(new Uint8Array(await saved[1]!.blob.arrayBuffer())).toEqual(new Uint8Array([1, 2, 3]));

    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe('http://srv:8080/api/pdf/print/workorder/7');
    expect(init?.headers).toEqual({ Authorization: 'Bearer tok', 'X-Terminal-Id': 'BANCO-2' });
  });

  it('fails with the server error, never signs out on a 401, and reads a non-JSON body as HTTP', async () => {
    fetchMock
      .mockResolvedValueOnce(reply(401, '{"error":"unauthorized","message":"Sessione scaduta."}'))
      .mockResolvedValueOnce(reply(502, '<html>Bad gateway</html>'))
      .mockRejectedValueOnce(new TypeError('Failed to fetch'));
    await expect(downloadFile('/x', 'x.pdf')).rejects.toMatchObject({
      status: 401,
      code: 'unauthorized',
      message: 'Sessione scaduta.',
    });
    await expect(fetchBlob('/x')).rejects.toMatchObject({
      status: 502,
      code: 'http',
      message: 'Errore HTTP 502',
    });
    await expect(fetchBlob('/x')).rejects.toMatchObject({ status: 0, code: 'network' });
    expect(useSession.getState().token).toBe('tok');
    expect(saved).toEqual([]);
  });

  it('fetches a PDF by GET, or by POST with a JSON body; a refusal is the server error or "Errore HTTP"', async () => {
    fetchMock
      .mockResolvedValueOnce(reply(200, new Uint8Array([0x25, 0x50, 0x44, 0x46])))
      .mockResolvedValueOnce(reply(200, new Uint8Array([0x25])))
      .mockResolvedValueOnce(
        reply(422, '{"error":"validation","message":"Sezione sconosciuta: x.","details":{}}'),
      )
      .mockResolvedValueOnce(reply(500, 'Internal Server Error'));
    const pdf = await fetchPdf('/pdf/print/asset/3');
    expect(pdf.type).toBe('application/pdf');
    expect(new Uint8Array(await pdf.arrayBuffer())).toEqual(new Uint8Array([37, 80, 68, 70]));
    await fetchPdf('/pdf/compose', { sections: [] });

    const [getUrl, get] = fetchMock.mock.calls[0] as [string, RequestInit];
    const [postUrl, post] = fetchMock.mock.calls[1] as [string, RequestInit];
    expect([getUrl, get.method, get.body]).toEqual([
      'http://srv:8080/api/pdf/print/asset/3',
      'GET',
      undefined,
    ]);
    expect(get.headers).toEqual({
      Accept: 'application/pdf',
      Authorization: 'Bearer tok',
      'X-Terminal-Id': 'BANCO-2',
    });
    expect([postUrl, post.method, post.body]).toEqual([
      'http://srv:8080/api/pdf/compose',
      'POST',
      '{"sections":[]}',
    ]);
    expect(post.headers).toMatchObject({
      Accept: 'application/pdf',
      'Content-Type': 'application/json',
    });

    await expect(fetchPdf('/pdf/compose', {})).rejects.toMatchObject({
      status: 422,
      code: 'validation',
      message: 'Sezione sconosciuta: x.',
    });
    await expect(fetchPdf('/pdf/print/asset/3')).rejects.toMatchObject({
      status: 500,
      code: 'http',
      message: 'Errore HTTP 500',
    });
  });

  it('exports a workbook through the server, appending .xlsx to the name', async () => {
    fetchMock.mockImplementation(async () => reply(200, new Uint8Array([80, 75])));
    const sheets = [{ name: 'Articoli', headers: ['Codice'], rows: [['A1'], [null]] }];
    await exportXlsx('articoli', sheets);
    await exportXlsx('articoli.xlsx', sheets);
    expect(saved.map((s) => s.name)).toEqual(['articoli.xlsx', 'articoli.xlsx']);
    const [url, init] = fetchMock.mock.calls[0]!;
    expect([url, init?.method]).toEqual(['http://srv:8080/api/export/xlsx', 'POST']);
    expect(init?.headers).toMatchObject({ 'Content-Type': 'application/json' });
    expect(JSON.parse(String(init?.body))).toEqual({ file_name: 'articoli', sheets });
  });

  it('offers a CSV as UTF-8 with its media type, and releases the address a second later', async () => {
    const revoke = vi.spyOn(URL, 'revokeObjectURL');
    await exportCsv('estrazione', ['a'], [['è']]);
    expect(saved[0]!.name).toBe('estrazione.csv');
    expect(saved[0]!.blob.type).toBe('text/csv;charset=utf-8');
    expect(new Uint8Array(await saved[0]!.blob.arrayBuffer())).toEqual(
      new Uint8Array([0xef, 0xbb, 0xbf, 0x61, 0x0d, 0x0a, 0xc3, 0xa8]),
    );
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1000);
    expect(revoke).toHaveBeenCalledWith('blob:0');
  });
});

describe('imports', () => {
  const file = new File([new Uint8Array([80, 75, 3, 4])], 'unita.xlsx');

  it('sends the dry-run flag and the file as a multipart form', async () => {
    const result = {
      rows: 3,
      created: 2,
      errors: [{ row: 4, message: 'Doppione' }],
      missing_columns: [],
    };
    fetchMock.mockResolvedValue(reply(200, JSON.stringify(result)));
    await expect(importSheet('ums', file, true)).resolves.toEqual(result);
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe('http://srv:8080/api/import/ums');
    const form = init?.body as FormData;
    expect(form.get('dry_run')).toBe('true');
    expect((form.get('file') as File).name).toBe('unita.xlsx');
    expect(init?.headers).toEqual({ Authorization: 'Bearer tok', 'X-Terminal-Id': 'BANCO-2' });
  });

  it('fails with the server message, and on a success that is no import result', async () => {
    fetchMock
      .mockResolvedValueOnce(
        reply(400, '{"error":"invalid_file","message":"Il file non è una cartella Excel."}'),
      )
      .mockResolvedValueOnce(reply(200, '<html>portale</html>', { 'Content-Type': 'text/html' }));
    await expect(importSheet('ums', file, false)).rejects.toMatchObject({
      status: 400,
      code: 'invalid_file',
      message: 'Il file non è una cartella Excel.',
    });
    await expect(importSheet('ums', file, false)).rejects.toMatchObject({ code: 'bad_response' });
  });
});

/** Plays the server's side of one upload. */
class FakeXhr {
  static last: FakeXhr;
  method = '';
  url = '';
  headers: Record<string, string> = {};
  body: FormData | null = null;
  status = 0;
  responseText = '';
  upload: { onprogress: ((e: Partial<ProgressEvent>) => void) | null } = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;
  ontimeout: (() => void) | null = null;
  constructor() {
    FakeXhr.last = this;
  }
  open(method: string, url: string) {
    this.method = method;
    this.url = url;
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  send(body: FormData) {
    this.body = body;
  }
  answer(status: number, text: string) {
    this.status = status;
    this.responseText = text;
    this.onload?.();
  }
}

describe('uploads', () => {
  const file = new File(['x'], 'verbale.pdf');

  it('shows the overlay with its progress until the reply, then returns the parsed body', async () => {
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    const done = uploadFile('/documenti/documenti', { title: 'Verbale', note: '' }, file);
    const xhr = FakeXhr.last;
    expect([xhr.method, xhr.url]).toEqual(['POST', 'http://srv:8080/api/documenti/documenti']);
    expect(xhr.headers).toEqual({ Authorization: 'Bearer tok', 'X-Terminal-Id': 'BANCO-2' });
    expect([...xhr.body!.keys()]).toEqual(['title', 'file']);
    expect(useBusy.getState()).toMatchObject({
      count: 1,
      label: 'Caricamento di "verbale.pdf"',
      progress: null,
    });

    xhr.upload.onprogress?.({ lengthComputable: false, loaded: 5, total: 0 });
    expect(useBusy.getState().progress).toBeNull();
    xhr.upload.onprogress?.({ lengthComputable: true, loaded: 25, total: 100 });
    expect(useBusy.getState().progress).toBe(0.25);

    xhr.answer(201, '{"id":9}');
    await expect(done).resolves.toEqual({ id: 9 });
    expect(useBusy.getState().count).toBe(0);
  });

  it('ends the overlay after a refusal and after a lost connection', async () => {
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    const refused = uploadFile('/x', {}, file);
    FakeXhr.last.answer(413, '');
    await expect(refused).rejects.toEqual(new ApiError(413, 'http', 'Errore HTTP 413'));
    const lost = uploadFile('/x', {}, file);
    FakeXhr.last.onerror?.();
    await expect(lost).rejects.toMatchObject({
      status: 0,
      code: 'network',
      message: 'Server non raggiungibile durante il caricamento.',
    });
    expect(useBusy.getState()).toMatchObject({ count: 0, label: '', progress: null });
    expect(useSession.getState().token).toBe('tok');
  });
});
