import { render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubServer } from '../core/fetch-stub';
import { signInAs } from '../core/test-session';
import { StorageTab } from './StorageTab';

afterEach(() => vi.unstubAllGlobals());

function serve(legacy: number) {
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
});
