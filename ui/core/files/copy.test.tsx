import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { cellText, columnText, rowText, tableText } from './copy';
import { CopyMenu } from './CopyMenu';

const writeText = vi.fn<(text: string) => Promise<void>>();

beforeEach(() => {
  writeText.mockReset().mockResolvedValue(undefined);
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
});
afterEach(() => vi.useRealTimers());

function table() {
  render(
    <table>
      <thead>
        <tr>
          <th>Codice</th>
          <th>Attivo</th>
          <th>Stato</th>
        </tr>
      </thead>
      <tbody>
        <tr>
          <td>
            {'  A1 \n '}
            <svg>
              <text>icona</text>
            </svg>
          </td>
          <td>
            <input type="checkbox" aria-label="attivo A1" defaultChecked />
          </td>
          <td>
            <select aria-label="stato" defaultValue="b">
              <option value="a">Bozza</option>
              <option value="b">Emesso</option>
            </select>
            <button>Modifica</button>
          </td>
        </tr>
        <tr>
          <td>
            <input aria-label="codice" defaultValue="vecchio" />
          </td>
          <td>
            <input type="checkbox" aria-label="attivo B2" />
          </td>
        </tr>
      </tbody>
    </table>,
  );
  return document.querySelector('table')!;
}

it('copies what the cells show: current field values, ticks, no buttons or icons', () => {
  const t = table();
  fireEvent.change(screen.getByLabelText('codice'), { target: { value: 'B2' } });
  fireEvent.click(screen.getByLabelText('attivo A1'));
  fireEvent.click(screen.getByLabelText('attivo B2'));
  fireEvent.click(screen.getByLabelText('attivo B2'));
  fireEvent.click(screen.getByLabelText('attivo A1'));

  const cells = t.querySelectorAll('td');
  expect(cellText(cells[0]!)).toBe('A1');
  expect(rowText(t.rows[1]!)).toBe('A1\t✓\tEmesso');
  expect(columnText(t, cells[1] as HTMLTableCellElement)).toBe('Attivo\n✓\n');
  expect(columnText(t, cells[2] as HTMLTableCellElement)).toBe('Stato\nEmesso\n');
  expect(tableText(t)).toBe('Codice\tAttivo\tStato\nA1\t✓\tEmesso\nB2\t');
});

it('opens on a right click in a table and copies the column; fields keep the own menu', async () => {
  vi.useFakeTimers();
  render(<CopyMenu />);
  const t = table();

  expect(fireEvent.contextMenu(screen.getByLabelText('codice'))).toBe(true);
  expect(screen.queryByRole('menu')).toBeNull();

  expect(fireEvent.contextMenu(t.querySelectorAll('td')[1]!)).toBe(false);
  expect(
    screen.getAllByRole('menuitem').map((m) => [m.textContent, m.hasAttribute('disabled')]),
  ).toEqual([
    ['Aggiorna il client', false],
    ['Copia la riga', false],
    ['Copia la colonna', false],
    ["Copia l'intera tabella", false],
  ]);
  await act(async () => fireEvent.click(screen.getByText('Copia la colonna')));
  expect(writeText).toHaveBeenCalledWith('Attivo\n✓\n');
  expect(screen.queryByRole('menu')).toBeNull();
  expect(screen.getByRole('status')).toHaveTextContent('Colonna copiata negli appunti.');
  act(() => vi.advanceTimersByTime(1800));
  expect(screen.queryByRole('status')).toBeNull();

  // Outside any table only the reload is offered; Escape closes.
  fireEvent.contextMenu(document.body);
  expect(screen.getByText("Copia l'intera tabella")).toBeDisabled();
  fireEvent.keyDown(document, { key: 'Escape' });
  expect(screen.queryByRole('menu')).toBeNull();
});

it('says so when neither way of copying works', async () => {
  writeText.mockRejectedValue(new Error('negato'));
  document.execCommand = () => false;
  render(<CopyMenu />);
  const t = table();
  fireEvent.contextMenu(t.rows[0]!.cells[0]!);
  await act(async () => fireEvent.click(screen.getByText('Copia la riga')));
  expect(screen.getByRole('status')).toHaveTextContent('Copia non riuscita.');
});
