import { act, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { runner, useAction } from './action';
import { ApiError } from './api';
import { deferred } from './fetch-stub';
import { FormDialog } from './FormDialog';

function open(save: () => Promise<unknown>, props: { canSave?: boolean } = {}) {
  const onSaved = vi.fn();
  const onClose = vi.fn();
  render(
    <FormDialog title="Nuovo magazzino" save={save} onSaved={onSaved} onClose={onClose} {...props}>
      <label>
        Nome
        <input name="name" />
      </label>
    </FormDialog>,
  );
  return { onSaved, onClose };
}

const submit = () => fireEvent.click(screen.getByRole('button', { name: 'Salva' }));

describe('FormDialog', () => {
  it('is a labelled dialog and form, starts on its first field, and cancels with Annulla or Escape', () => {
    const { onClose } = open(vi.fn());
    expect(screen.getByRole('dialog', { name: 'Nuovo magazzino' })).toBeInTheDocument();
    expect(screen.getByRole('form', { name: 'Nuovo magazzino' })).toBeInTheDocument();
    expect(screen.getByLabelText('Nome')).toHaveFocus();
    fireEvent.click(screen.getByRole('button', { name: 'Annulla' }));
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['saved', () => Promise.resolve({ id: 4 }), { id: 4 }, null],
    [
      'refused',
      () => Promise.reject(new ApiError(400, 'VALIDATION', 'Nome: obbligatorio.')),
      undefined,
      'Nome: obbligatorio.',
    ],
  ])('when %s, hands the reply up or shows the refusal and stays', async (_, save, reply, text) => {
    const { onSaved, onClose } = open(save);
    submit();
    if (reply) {
      await waitFor(() => expect(onSaved).toHaveBeenCalledWith(reply));
    } else {
      expect(await screen.findByRole('alert')).toHaveTextContent(text!);
      expect(onSaved).not.toHaveBeenCalled();
      expect(screen.getByRole('button', { name: 'Salva' })).toBeEnabled();
    }
    expect(onClose).not.toHaveBeenCalled();
  });

  it('sends one request for a double submit, with its buttons disabled while it runs', async () => {
    const reply = deferred<string>();
    const save = vi.fn(() => reply.promise);
    const { onSaved } = open(save);
    submit();
    fireEvent.submit(screen.getByRole('form'));
    expect(save).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: 'Salvataggio…' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Annulla' })).toBeDisabled();
    await act(async () => reply.resolve('ok'));
    expect(onSaved).toHaveBeenCalledTimes(1);
  });

  it('sends nothing while it cannot be saved', () => {
    const save = vi.fn();
    open(save, { canSave: false });
    fireEvent.submit(screen.getByRole('form'));
    expect(save).not.toHaveBeenCalled();
  });
});

describe('runner', () => {
  it.each([
    ['success', () => Promise.resolve(7), { ok: true, text: 'Fatto.' }, 1, [7]],
    [
      'refusal',
      () => Promise.reject(new ApiError(400, 'VALIDATION', 'Quantità: non valida.')),
      { ok: false, text: 'Quantità: non valida.' },
      0,
      [],
    ],
    [
      'conflict',
      () => Promise.reject(new ApiError(409, 'CONFLICT', 'Modificato da un altro utente.')),
      { ok: false, text: 'Modificato da un altro utente.' },
      1,
      [],
    ],
  ])(
    'on %s shows the outcome and reloads as needed',
    async (_, work, message, reloads, replies) => {
      const { result } = renderHook(() => useAction(() => true));
      const reload = vi.fn();
      const after = vi.fn();
      await act(() => runner(result.current, reload)(work, 'Fatto.', after));
      expect(result.current.message).toEqual(message);
      expect(result.current.busy).toBe(false);
      expect(reload).toHaveBeenCalledTimes(reloads);
      expect(after.mock.calls.map((c) => c[0])).toEqual(replies);
    },
  );

  it('leaves the view alone on success when asked to, and clears the line without a success text', async () => {
    const { result } = renderHook(() => useAction(() => true));
    const reload = vi.fn();
    act(() => result.current.show({ ok: false, text: 'vecchio' }));
    await act(() =>
      runner(result.current, reload, { reloadOnSuccess: false })(() => Promise.resolve()),
    );
    expect(reload).not.toHaveBeenCalled();
    expect(result.current.message).toBeNull();
  });
});
