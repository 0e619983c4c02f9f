import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubServer } from '../fetch-stub';
import { signInAs } from '../test-session';
import type { DocumentRecord } from './api';
import { DocumentsPanel } from './DocumentsPanel';

const STORED: DocumentRecord = {
  id: 4,
  titolo: 'DURC 2026',
  tags: '',
  file_name: 'durc.pdf',
  file_size: 2048,
  categoria_codice: 'DURC',
  numero_documento: '',
  data_documento: '',
  data_scadenza: '2026-01-10',
  days_to_expiry: -3,
  uploaded_by_name: 'Ada Riva',
  created_at: '2026-01-01T10:00:00Z',
  cartella: 'Management/Asset',
  entity_type: 'asset',
  entity_id: 7,
};

/** The server's side of each upload: files named "rifiuta…" are refused. */
const sent: FormData[] = [];
class UploadServer {
  status = 0;
  responseText = '';
  upload = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  open() {}
  setRequestHeader() {}
  send(form: FormData) {
    sent.push(form);
    const refused = (form.get('file') as File).name.startsWith('rifiuta');
    this.status = refused ? 400 : 201;
    this.responseText = refused
      ? '{"error":"bad_extension","message":"Estensione non ammessa."}'
      : '{"id":9}';
    setTimeout(() => this.onload?.(), 0);
  }
}

beforeEach(() => {
  sent.length = 0;
  vi.stubGlobal('XMLHttpRequest', UploadServer);
});
afterEach(() => vi.unstubAllGlobals());

function serve() {
  return stubServer({
    'GET /documenti/categorie': () => ({
      status: 200,
      body: [{ id: 2, codice: 'DURC', nome: 'DURC', descrizione: '', is_active: true }],
    }),
    'GET /documenti/documenti': () => ({ status: 200, body: [STORED] }),
    'DELETE /documenti/documenti/4': () => ({ status: 204 }),
  });
}

describe('documents panel of a record', () => {
  it('uploads every chosen file, reports a refused one by name, and keeps what describes the batch', async () => {
    signInAs(['documenti.documento.read', 'documenti.documento.create']);
    const server = serve();
    const { container } = render(<DocumentsPanel entityType="asset" entityId={7} />);
    expect(await screen.findByText('scaduto da 3 gg')).toBeInTheDocument();
    expect(server.routes('GET /documenti/documenti')[0]!.url.search).toBe(
      '?entity_type=asset&entity_id=7&limit=300&count=true',
    );

    fireEvent.change(screen.getByLabelText('Titolo (default: nome file)'), {
      target: { value: 'Verbale' },
    });
    fireEvent.change(screen.getByLabelText('tag, separati, da virgola'), {
      target: { value: 'cantiere' },
    });
    const chooser = container.querySelector('input[type=file]')!;
    fireEvent.change(chooser, {
      target: {
        files: [
          new File(['a'], 'uno.pdf'),
          new File(['b'], 'rifiuta.exe'),
          new File(['c'], 'tre.pdf'),
        ],
      },
    });

    await screen.findByText('"tre.pdf" caricato.');
    expect(screen.getByText('"uno.pdf" caricato.')).toBeInTheDocument();
    expect(screen.getByText('"rifiuta.exe": Estensione non ammessa.')).toBeInTheDocument();
    expect(sent).toHaveLength(3);
    expect(Object.fromEntries([...sent[0]!.entries()].filter(([k]) => k !== 'file'))).toEqual({
      titolo: 'Verbale',
      tags: 'cantiere',
      entity_type: 'asset',
      entity_id: '7',
    });
    expect(screen.getByLabelText('Titolo (default: nome file)')).toHaveValue('');
    expect(screen.getByLabelText('tag, separati, da virgola')).toHaveValue('cantiere');
    await waitFor(() => expect(server.routes('GET /documenti/documenti')).toHaveLength(2));
  });

  it.each([
    ["Elimina solo l'allegato", ''],
    ['Elimina anche il file', '?purge_file=true'],
  ])('deletes through one dialog: "%s"', async (answer, search) => {
    signInAs(['documenti.documento.read', 'documenti.documento.delete']);
    const server = serve();
    render(<DocumentsPanel entityType="asset" entityId={7} />);
    const remove = await screen.findByRole('button', { name: 'Elimina DURC 2026' });
    fireEvent.click(remove);
    let dialog = await screen.findByRole('dialog', { name: 'Eliminare l\'allegato "DURC 2026"?' });
    expect(dialog).toHaveTextContent('Il file "durc.pdf" può restare');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Annulla' }));
    fireEvent.click(remove);
    dialog = await screen.findByRole('dialog', { name: 'Eliminare l\'allegato "DURC 2026"?' });
    fireEvent.click(within(dialog).getByRole('button', { name: answer }));

    await waitFor(() => expect(server.routes('DELETE /documenti/documenti/4')).toHaveLength(1));
    expect(server.routes('DELETE /documenti/documenti/4')[0]!.url.search).toBe(search);
    // Without the right to upload there is no drop zone.
    expect(screen.queryByRole('button', { name: 'Scegli file' })).toBeNull();
  });

  it('pages through an archive longer than one reply and says how many there are', async () => {
    signInAs(['documenti.documento.read']);
    const server = stubServer({
      'GET /documenti/documenti': (_body, url) =>
        url.searchParams.get('cursor') === 'c2'
          ? { status: 200, body: [{ ...STORED, id: 5, titolo: 'Secondo' }] }
          : {
              status: 200,
              body: [STORED],
              headers: { 'X-Total-Count': '2', 'X-Next-Cursor': 'c2' },
            },
    });
    render(<DocumentsPanel filter={{ q: 'd' }} />);
    expect(await screen.findByText('1 di 2 documenti')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Mostra altre righe' }));
    expect(await screen.findByText('2 documenti')).toBeInTheDocument();
    expect(screen.getByText('Secondo')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Mostra altre righe' })).toBeNull();
    expect(server.routes('GET /documenti/documenti')[1]!.url.searchParams.get('q')).toBe('d');
  });
});
