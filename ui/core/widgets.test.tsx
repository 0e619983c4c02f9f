import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { AddedStatusDialog } from './AddedStatusDialog';
import { Dialog } from './Dialog';
import { moduleLabel, operationLabel } from './labels';
import { MessageLine } from './MessageLine';
import { StatusBadge } from './StatusBadge';
import type { BadgeFamily } from './badges';

describe('Dialog', () => {
  function open() {
    const onClose = vi.fn();
    render(
      <Dialog title="Nuovo articolo" onClose={onClose} footer={<button>Salva</button>}>
        <input aria-label="Codice" />
      </Dialog>,
    );
    return onClose;
  }

  it('closes with Escape, the close button and a click outside, not inside', () => {
    const onClose = open();
    expect(screen.getByRole('dialog', { name: 'Nuovo articolo' })).toBeInTheDocument();

    fireEvent.mouseDown(screen.getByLabelText('Codice'));
    fireEvent.click(screen.getByLabelText('Codice'));
    fireEvent.click(screen.getByText('Salva'));
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.click(screen.getByTitle('Chiudi (Esc)'));
    const backdrop = screen.getByRole('dialog').parentElement!;
    fireEvent.mouseDown(backdrop);
    fireEvent.click(backdrop);
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it('stays open when a drag from inside the panel ends outside it', () => {
    const onClose = open();
    fireEvent.mouseDown(screen.getByLabelText('Codice'));
    fireEvent.click(screen.getByRole('dialog').parentElement!);
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('StatusBadge', () => {
  it.each<[BadgeFamily, string, string]>([
    ['workorder', 'IN_EXECUTION', 'badge badge--amber'],
    ['workorder', 'CONVERTED', 'badge badge--green'],
    ['extra', 'DELETED', 'badge badge--outline-darkred'],
    ['sales', 'CANCELLED', 'badge badge--strong-red'],
    ['purchasing', 'UNPAID', 'badge badge--pale-grey'],
    ['purchasing', 'ORDERED', 'badge badge--teal'],
    ['sales', 'ORDERED', 'badge'],
    ['contract', 'constructor', 'badge'],
  ])('%s %s is drawn as %s', (family, code, className) => {
    render(<StatusBadge family={family} code={code} label="etichetta" />);
    expect(screen.getByText('etichetta')).toHaveAttribute('class', className);
  });
});

it('draws the message line teal or red, keeping line breaks', () => {
  const { rerender, container } = render(<MessageLine message={{ ok: true, text: 'Salvato.' }} />);
  expect(screen.getByRole('status')).toHaveClass('msg--ok');
  rerender(<MessageLine message={{ ok: false, text: 'Riga 1\nRiga 2' }} />);
  expect(screen.getByRole('alert')).toHaveClass('msg--error');
  expect(screen.getByRole('alert').textContent).toBe('Riga 1\nRiga 2');
  rerender(<MessageLine message={null} />);
  expect(container).toBeEmptyDOMElement();
});

it.each([
  [moduleLabel, 'kuvo', 'Sistema'],
  [moduleLabel, 'mystery', 'mystery'],
  [operationLabel, 'LOGIN_FAILED', 'Accesso fallito'],
  [operationLabel, 'toString', 'toString'],
])('%o(%s) gives %s', (label, key, expected) => {
  expect(label(key)).toBe(expected);
});

describe('AddedStatusDialog', () => {
  it('names who set the status and, apart, who last changed its note', () => {
    render(
      <AddedStatusDialog
        title="Bloccato"
        label="Bloccato"
        deleting={false}
        isSet
        current={{
          note: 'In attesa del ricambio',
          set_by: 'ada',
          set_at: '2026-03-02T09:00:00Z',
          edited_by: 'bruno',
          edited_at: '2026-03-03T10:00:00Z',
        }}
        danger={false}
        placeholder=""
        closeLabel="Chiudi"
        onSend={vi.fn()}
        onClose={vi.fn()}
      />,
    );
    expect(
      screen.getByText(/^Impostato da ada il .+; nota modificata da bruno il .+$/),
    ).toBeTruthy();
  });
});
