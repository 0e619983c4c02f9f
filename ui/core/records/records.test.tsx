import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api';
import { stubServer, type Reply } from '../fetch-stub';
import { useSession } from '../session';
import { RecordForm } from './RecordForm';
import { SearchSelect } from './SearchSelect';

useSession.setState({ serverUrl: 'http://srv', token: 'tok', terminalId: '' });

interface Code {
  id: number;
  code_id: string;
}

describe('search select', () => {
  it('searches on the server, says when more match, and keeps the record’s own choice listed', async () => {
    const server = stubServer({
      'GET /asset/codes': (_body, url): Reply =>
        url.searchParams.get('q') === '77'
          ? {
              status: 200,
              body: [{ id: 77, code_id: 'FL#077' }],
              headers: { 'X-Total-Count': '1' },
            }
          : {
              status: 200,
              body: [{ id: 1, code_id: 'FL#001' }],
              headers: { 'X-Total-Count': '1000', 'X-Next-Cursor': 'x' },
            },
    });
    const onChange = vi.fn();
    render(
      <SearchSelect<Code>
        endpoint="/asset/codes"
        params={{ available: true, prefix: 'FL' }}
        option={(c) => ({ value: String(c.id), label: c.code_id })}
        label="Codice libero"
        emptyLabel="—"
        searchPlaceholder="Cerca"
        current={{ value: '5', label: 'FL#005 (codice attuale)' }}
        value="5"
        onChange={onChange}
      />,
    );
    expect(
      await screen.findByText('Elencati 1 di 1.000: scrivi per cercare gli altri.'),
    ).toBeInTheDocument();
    const select = screen.getByRole('combobox', { name: 'Codice libero' });
    expect(select).toHaveDisplayValue('FL#005 (codice attuale)');

    fireEvent.change(screen.getByLabelText('Codice libero: cerca'), { target: { value: '77' } });
    expect(await screen.findByRole('option', { name: 'FL#077' })).toBeInTheDocument();
    expect(screen.queryByText(/Elencati/)).toBeNull();
    fireEvent.change(select, { target: { value: '77' } });
    // The row found comes with the choice, for what the value alone does not say.
    expect(onChange).toHaveBeenCalledWith('77', { id: 77, code_id: 'FL#077' });
    expect(server.routes('GET /asset/codes').map((c) => c.url.search)).toEqual([
      '?available=true&prefix=FL&limit=300&count=true',
      '?available=true&prefix=FL&q=77&limit=300&count=true',
    ]);
  });
});

describe('record form', () => {
  function form(
    save: () => Promise<string>,
    extra: Partial<Parameters<typeof RecordForm>[0]> = {},
  ) {
    const onSaved = vi.fn();
    const onConflict = vi.fn();
    render(
      <RecordForm
        title="Modifica"
        save={save}
        onSaved={onSaved}
        onCancel={() => undefined}
        {...extra}
      >
        <input aria-label="Nome" />
      </RecordForm>,
    );
    return { onSaved, onConflict };
  }

  it('cannot be saved while it waits for its choices', () => {
    const save = vi.fn(() => Promise.resolve('ok'));
    form(save, { waiting: 'Caricamento dei tipi…' });
    expect(screen.getByRole('status')).toHaveTextContent('Caricamento dei tipi…');
    expect(screen.getByRole('button', { name: 'Salva' })).toBeDisabled();
    fireEvent.submit(screen.getByRole('form', { name: 'Modifica' }));
    expect(save).not.toHaveBeenCalled();
  });

  it.each([
    ['a plain refusal stays in the form', 400, true, 'Dati non validi.', 0],
    ['a conflict goes up to be reloaded', 409, true, null, 1],
    ['a conflict on a new record is a plain refusal', 409, false, 'Dati non validi.', 0],
  ])('%s', async (_name, status, editing, shown, conflicts) => {
    const onConflict = vi.fn();
    const { onSaved } = form(() => Promise.reject(new ApiError(status, 'x', 'Dati non validi.')), {
      onConflict: editing ? onConflict : undefined,
    });
    fireEvent.submit(screen.getByRole('form', { name: 'Modifica' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Salva' })).toBeEnabled());
    if (shown) expect(await screen.findByText(shown)).toHaveClass('msg--error');
    expect(onConflict).toHaveBeenCalledTimes(conflicts);
    expect(onSaved).not.toHaveBeenCalled();
  });
});
