import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubServer } from '../core/fetch-stub';
import { signInAs } from '../core/test-session';
import { StorageTab } from './StorageTab';

afterEach(() => vi.unstubAllGlobals());

function serve(legacy: number, stores: unknown[] = []) {
  return stubServer({
    'GET /documenti/storage/config': () => ({
      status: 200,
      body: {
        backend: 'NEXTCLOUD',
        local_dir: '',
        effective_local_dir: '/srv/documenti',
        nextcloud_url: 'https://cloud.example.org',
        nextcloud_user: 'archivio',
        nextcloud_root: 'Keldra',
        password_set: true,
        source: 'client',
      },
    }),
    'GET /documenti/storage': () => ({
      status: 200,
      body: {
        backend: 'nextcloud',
        nextcloud_url: 'https://cloud.example.org',
        nextcloud_root: 'Keldra',
        documents_current: 5,
        documents_legacy: legacy,
        stores,
        naming: '<Area>/<Tipo>',
        layout: [['Engineering', ['Asset']]],
      },
    }),
  });
}

describe('storage tab', () => {
  it('shows the configuration read-only to those who may only read it, and no move without old files', async () => {
    signInAs(['documenti.documento.read', 'documenti.documento.delete', 'documenti.settings.read']);
    serve(0);
    render(<StorageTab />);
    expect(await screen.findByLabelText('Utente')).toBeDisabled();
    expect(
      screen.getByLabelText('Password per le app (lascia vuoto per conservare quella salvata)'),
    ).toHaveValue('');
    expect(screen.queryByRole('button', { name: 'Prova' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Salva e applica' })).toBeNull();
    await screen.findByText(/5 documenti nell'archivio corrente · 0 nel percorso storico/);
    expect(screen.queryByRole('button', { name: /Sposta i documenti storici/ })).toBeNull();
  });

  it('offers to move the historical documents when there are some', async () => {
    signInAs(['documenti.documento.read', 'documenti.documento.delete']);
    serve(2);
    render(<StorageTab />);
    expect(
      await screen.findByRole('button', { name: 'Sposta i documenti storici (2)' }),
    ).toBeEnabled();
    // Without the right to read the settings the form stays away.
    expect(screen.queryByText("Configurazione dell'archivio")).toBeNull();
  });

  it('lets only a superuser change the store, and asks the password again for another server or user', async () => {
    signInAs(['documenti.settings.read', 'documenti.settings.update']);
    serve(0);
    const { unmount } = render(<StorageTab />);
    expect(await screen.findByLabelText('Utente')).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'Salva e applica' })).toBeNull();
    expect(await screen.findByText(/solo un superuser può cambiarlo/)).toBeInTheDocument();
    unmount();

    signInAs(['documenti.settings.read'], { is_superuser: true });
    serve(0);
    render(<StorageTab />);
    const keep = 'Password per le app (lascia vuoto per conservare quella salvata)';
    expect(await screen.findByLabelText(keep)).toBeEnabled();
    fireEvent.change(screen.getByLabelText('URL di Nextcloud'), {
      target: { value: 'https://altro.example.org' },
    });
    expect(screen.getByLabelText('Password per le app')).toHaveValue('');
    expect(screen.queryByLabelText(keep)).toBeNull();
    // Another path on the same server and user keeps it; another user does not.
    fireEvent.change(screen.getByLabelText('URL di Nextcloud'), {
      target: { value: 'https://cloud.example.org/remote.php/dav' },
    });
    expect(screen.getByLabelText(keep)).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText('Utente'), { target: { value: 'altro' } });
    expect(screen.queryByLabelText(keep)).toBeNull();
  });

  it('counts the documents still to move store by store', async () => {
    signInAs(['documenti.documento.read']);
    serve(3, [
      {
        backend: 'nextcloud',
        place: 'https://cloud.example.org cartella /Keldra',
        documents: 5,
        current: true,
      },
      {
        backend: 'nextcloud',
        place: 'https://vecchio.example.org cartella /Keldra',
        documents: 2,
        current: false,
      },
      { backend: 'local', place: '/srv/documenti', documents: 1, current: false },
    ]);
    render(<StorageTab />);
    const list = await screen.findByRole('list', { name: 'Documenti da spostare per archivio' });
    expect(list.textContent).toContain('https://vecchio.example.org cartella /Keldra: 2 documenti');
    expect(list.textContent).toContain('/srv/documenti: 1 documenti');
    expect(list.textContent).not.toContain('cloud.example.org cartella');
  });
});
