import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { stubServer } from '../fetch-stub';
import { useSession } from '../session';
import { archiveRecordPdf, composeAndSave, downloadRecordPdf } from './pdf';

/** Names of the files offered as browser downloads. */
let saved: string[] = [];

beforeEach(() => {
  saved = [];
  URL.createObjectURL = () => 'blob:pdf';
  URL.revokeObjectURL = () => undefined;
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
    this: HTMLAnchorElement,
  ) {
    saved.push(this.download);
  });
  useSession.setState({ serverUrl: 'http://srv', token: 'tok', terminalId: '' });
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

it('saves a record PDF under the given name; archiving asks the server to file it', async () => {
  const server = stubServer({
    'GET /pdf/print/asset/7': () => ({ status: 200, body: '%PDF' }),
  });
  await downloadRecordPdf('asset', 7, 'FL#STB001.pdf');
  await archiveRecordPdf('asset', 7);
  expect(saved).toEqual(['FL#STB001.pdf']);
  expect(server.calls.map((c) => c.url.search)).toEqual(['', '?archive=true']);
});

it('composes sections with the option defaults and saves the result as a .pdf', async () => {
  const server = stubServer({ 'POST /pdf/compose': () => ({ status: 200, body: '%PDF' }) });
  await composeAndSave('Scadenzario passivo', [{ id: 'purchasing.scadenzario' }], 'scadenzario');
  await composeAndSave(
    'Confronto',
    [{ id: 'purchasing.confronto', params: { request_id: 4 } }],
    'confronto-RDA-4.PDF',
    { landscape: true, cover: false },
  );
  expect(saved).toEqual(['scadenzario.pdf', 'confronto-RDA-4.PDF']);
  expect(server.calls.map((c) => c.body)).toEqual([
    {
      sections: [{ id: 'purchasing.scadenzario', params: {} }],
      options: { title: 'Scadenzario passivo', subtitle: '', landscape: false },
    },
    {
      sections: [{ id: 'purchasing.confronto', params: { request_id: 4 } }],
      options: { title: 'Confronto', subtitle: '', landscape: true, cover: false },
    },
  ]);
});
