import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { askChoice, askText, confirmDialog } from './ask';
import { Dialog } from './Dialog';

/** Starts a question inside act, so that its dialog is drawn before the test looks for it. */
function asked<T>(question: () => Promise<T>): Promise<T> {
  let answer!: Promise<T>;
  act(() => {
    answer = question();
  });
  return answer;
}

const DELETE = { title: 'Eliminare il layout?', confirmLabel: 'Elimina', danger: true };

describe('confirmDialog', () => {
  it.each([
    [
      'its button',
      (d: HTMLElement) => fireEvent.click(within(d).getByRole('button', { name: 'Elimina' })),
      true,
    ],
    [
      'Annulla',
      (d: HTMLElement) => fireEvent.click(within(d).getByRole('button', { name: 'Annulla' })),
      false,
    ],
    ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' }), false],
    [
      'the close button',
      (d: HTMLElement) => fireEvent.click(within(d).getByRole('button', { name: 'Chiudi' })),
      false,
    ],
  ])('answers through %s', async (_, press, expected) => {
    const answer = asked(() => confirmDialog(DELETE));
    const dialog = screen.getByRole('dialog', { name: 'Eliminare il layout?' });
    act(() => press(dialog));
    await expect(answer).resolves.toBe(expected);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('draws a destructive action as such and starts on "Annulla"; a plain one starts on its button', async () => {
    void asked(() => confirmDialog(DELETE));
    expect(screen.getByRole('button', { name: 'Elimina' })).toHaveClass('btn--danger');
    expect(screen.getByRole('button', { name: 'Annulla' })).toHaveFocus();
    fireEvent.keyDown(document, { key: 'Escape' });

    void asked(() => confirmDialog({ title: 'Importare?', confirmLabel: 'Importa' }));
    expect(screen.getByRole('button', { name: 'Importa' })).toHaveClass('btn--primary');
    expect(screen.getByRole('button', { name: 'Importa' })).toHaveFocus();
  });

  it('closes only itself on Escape when asked over another dialog, and gives the focus back', async () => {
    let closed = 0;
    render(
      <Dialog title="Impostazioni" onClose={() => closed++}>
        <button type="button">Sincronizza</button>
      </Dialog>,
    );
    const trigger = screen.getByRole('button', { name: 'Sincronizza' });
    trigger.focus();
    const answer = asked(() => confirmDialog(DELETE));
    act(() => {
      fireEvent.keyDown(document, { key: 'Escape' });
    });
    await expect(answer).resolves.toBe(false);
    expect(closed).toBe(0);
    expect(screen.getByRole('dialog', { name: 'Impostazioni' })).toBeInTheDocument();
    expect(trigger).toHaveFocus();
  });
});

describe('askChoice', () => {
  it('resolves with the chosen action', async () => {
    const answer = asked(() =>
      askChoice({
        title: 'Eliminare il documento?',
        choices: [
          { value: 'bin', label: 'Sposta nel cestino' },
          { value: 'purge', label: 'Elimina definitivamente', danger: true },
        ],
      }),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Elimina definitivamente' }));
    await expect(answer).resolves.toBe('purge');
  });
});

describe('askText', () => {
  it('resolves with the trimmed text on Enter, and null on Escape', async () => {
    const named = asked(() =>
      askText({
        title: 'Salva layout',
        label: 'Nome del layout',
        confirmLabel: 'Salva',
        initial: 'Vecchio',
      }),
    );
    const field = screen.getByLabelText('Nome del layout');
    expect(field).toHaveFocus();
    expect(field).toHaveValue('Vecchio');
    fireEvent.change(field, { target: { value: '  Officina  ' } });
    fireEvent.submit(field);
    await expect(named).resolves.toBe('Officina');

    const cancelled = asked(() =>
      askText({ title: 'Salva layout', label: 'Nome del layout', confirmLabel: 'Salva' }),
    );
    fireEvent.keyDown(document, { key: 'Escape' });
    await expect(cancelled).resolves.toBeNull();
  });

  it('keeps a required text from going blank', async () => {
    const answer = asked(() =>
      askText({
        title: 'Rifiuta',
        label: 'Motivazione del rifiuto',
        confirmLabel: 'Rifiuta',
        required: true,
        multiline: true,
      }),
    );
    const field = screen.getByLabelText(/Motivazione del rifiuto/);
    const confirm = screen.getByRole('button', { name: 'Rifiuta' });
    fireEvent.change(field, { target: { value: '   ' } });
    expect(confirm).toBeDisabled();
    fireEvent.submit(field);
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    fireEvent.change(field, { target: { value: 'Prezzo fuori budget' } });
    fireEvent.click(confirm);
    await expect(answer).resolves.toBe('Prezzo fuori budget');
  });
});
