import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { stubServer } from '../fetch-stub';
import { answerDialog } from '../test-dialogs';
import { useSession } from '../session';
import { ImportButton } from './ImportDialog';
import type { ImportResult } from './transfer';

beforeEach(() => {
  useSession.setState({ serverUrl: 'http://srv', token: 'tok', terminalId: '' });
});
afterEach(() => vi.unstubAllGlobals());

function result(partial: Partial<ImportResult>): ImportResult {
  return { rows: 0, created: 0, errors: [], missing_columns: [], ...partial };
}

function open(reply: (form: FormData) => { status: number; body?: unknown }) {
  const server = stubServer({ 'POST /import/ums': (body) => reply(body as FormData) });
  const onImported = vi.fn();
  render(<ImportButton kind="ums" label="unità di misura" onImported={onImported} />);
  fireEvent.click(screen.getByTitle('Importa da Excel'));
  const dialog = screen.getByRole('dialog', { name: 'Importa unità di misura da Excel' });
  const choose = (name = 'unita.xlsx') =>
    fireEvent.change(within(dialog).getByLabelText('File Excel'), {
      target: { files: [new File(['PK'], name)] },
    });
  return { server, onImported, dialog, choose };
}

const TWO_REFUSED = result({
  rows: 10,
  created: 8,
  errors: [
    { row: 4, message: "Esiste già un'unità di misura con questo simbolo." },
    { row: 9, message: 'Simbolo: campo obbligatorio.' },
  ],
});

it('a dry run reports valid and refused rows in red and lists the refused ones', async () => {
  const { server, dialog, choose, onImported } = open(() => ({ status: 200, body: TWO_REFUSED }));
  expect(within(dialog).getByRole('button', { name: 'Verifica' })).toBeDisabled();
  choose();
  fireEvent.click(within(dialog).getByRole('button', { name: 'Verifica' }));

  expect(
    await within(dialog).findByText('Verifica: 8 righe valide, 2 con errori su 10.'),
  ).toHaveClass('msg--error');
  expect(
    within(dialog)
      .getAllByRole('row')
      .map((r) => r.textContent),
  ).toEqual([
    'RigaErrore',
    "4Esiste già un'unità di misura con questo simbolo.",
    '9Simbolo: campo obbligatorio.',
  ]);
  const form = server.calls[0]!.body as FormData;
  expect(form.get('dry_run')).toBe('true');
  expect(onImported).not.toHaveBeenCalled();
  expect(screen.queryByRole('dialog', { name: 'Importare le righe valide?' })).toBeNull();

  // Another file clears what the previous one gave.
  choose('altro.xlsx');
  expect(within(dialog).queryByRole('table')).toBeNull();
  expect(within(dialog).queryByText(/^Verifica:/)).toBeNull();
});

it('missing columns are all it reports', async () => {
  const { dialog, choose } = open(() => ({
    status: 200,
    body: result({
      rows: 3,
      created: 3,
      errors: TWO_REFUSED.errors,
      missing_columns: ['Simbolo', 'Descrizione'],
    }),
  }));
  choose();
  fireEvent.click(within(dialog).getByRole('button', { name: 'Verifica' }));
  expect(
    await within(dialog).findByText('Colonne mancanti: Simbolo, Descrizione. Usa il modello.'),
  ).toHaveClass('msg--error');
  expect(within(dialog).queryByRole('table')).toBeNull();
});

it('a real import asks first, reports in teal without errors and lets the screen reload', async () => {
  const { server, dialog, choose, onImported } = open(() => ({
    status: 200,
    body: result({ rows: 2, created: 2 }),
  }));
  choose();
  fireEvent.click(within(dialog).getByRole('button', { name: 'Importa' }));
  await answerDialog('Importare le righe valide?', 'Annulla');
  expect(server.calls).toHaveLength(0);

  fireEvent.click(within(dialog).getByRole('button', { name: 'Importa' }));
  await answerDialog('Importare le righe valide?', 'Importa');
  expect(await within(dialog).findByText('Importate 2 righe, 0 errori su 2.')).toHaveClass(
    'msg--ok',
  );
  expect((server.calls[0]!.body as FormData).get('dry_run')).toBe('false');
  expect(onImported).toHaveBeenCalledTimes(1);
});

it("shows the server's refusal of a file that is no workbook", async () => {
  const { dialog, choose } = open(() => ({
    status: 400,
    body: { error: 'invalid_file', message: 'Il file non è una cartella di lavoro Excel.' },
  }));
  choose('note.txt');
  fireEvent.click(within(dialog).getByRole('button', { name: 'Verifica' }));
  expect(
    await within(dialog).findByText('Il file non è una cartella di lavoro Excel.'),
  ).toHaveClass('msg--error');
});
