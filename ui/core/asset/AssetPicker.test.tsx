import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { expect, it, vi } from 'vitest';
import { AssetPicker, PICKER_LIMIT, type AssetPickerProps } from './AssetPicker';
import { assetNode, PLANT } from './fixture';

function Harness(props: Partial<AssetPickerProps> & { onPicked?: (v: string) => void }) {
  const [value, setValue] = useState(props.value ?? '');
  return (
    <AssetPicker
      options={PLANT}
      {...props}
      value={value}
      onChange={(v) => {
        setValue(v);
        props.onPicked?.(v);
      }}
    />
  );
}

const options = () => screen.getAllByRole('option').map((o) => o.textContent);

it('picks by keyboard: arrows move, Enter takes (after typing, the first match), the empty option gives "", Escape leaves all as it was', () => {
  const picked = vi.fn();
  render(<Harness emptyLabel="— nessuno —" onPicked={picked} />);
  fireEvent.keyDown(screen.getByRole('button', { name: '— nessuno —' }), { key: 'ArrowDown' });
  const search = screen.getByRole('combobox');
  fireEvent.change(search, { target: { value: 'v101 pompa' } });
  expect(options()).toEqual(['— nessuno —', 'FL#STB001.V101.P101.L002.XCV010101EquipmentPompa']);
  fireEvent.keyDown(search, { key: 'ArrowDown' });
  fireEvent.keyDown(search, { key: 'ArrowDown' });
  fireEvent.keyDown(search, { key: 'Enter' });
  expect(picked).toHaveBeenLastCalledWith('5');
  expect(screen.getByRole('button', { name: /XCV010101/ })).toHaveTextContent('Pompa');

  fireEvent.click(screen.getByRole('button', { name: /XCV010101/ }));
  fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Escape' });
  expect(screen.queryByRole('listbox')).toBeNull();
  expect(picked).toHaveBeenCalledTimes(1);

  fireEvent.click(screen.getByRole('button', { name: /XCV010101/ }));
  fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Enter' });
  expect(picked).toHaveBeenLastCalledWith('');

  fireEvent.click(screen.getByRole('button', { name: '— nessuno —' }));
  fireEvent.change(screen.getByRole('combobox'), { target: { value: 'v101 pompa' } });
  fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Enter' });
  expect(picked).toHaveBeenLastCalledWith('5');
});

it('clears with "Togli" unless required, and a required one blocks an empty form', () => {
  const { unmount } = render(<Harness value="7" />);
  fireEvent.click(screen.getByRole('button', { name: 'Togli' }));
  expect(screen.getByRole('button', { name: /Cerca per functional location/ })).toBeInTheDocument();
  unmount();

  render(
    <form aria-label="f">
      <Harness value="" required placeholder="Cerca il parent (obbligatorio)…" />
    </form>,
  );
  expect(screen.queryByRole('button', { name: 'Togli' })).toBeNull();
  expect((screen.getByRole('form') as HTMLFormElement).checkValidity()).toBe(false);
});

it('lists at most 80 matches and says what is left, or that nothing matches', () => {
  const many = Array.from({ length: PICKER_LIMIT + 5 }, (_, i) =>
    assetNode(i + 1, 'VEI', `VE#${1000 + i}`, `VE#${1000 + i}`, 0, null),
  );
  render(<Harness options={many} />);
  fireEvent.click(screen.getByRole('button'));
  expect(screen.getAllByRole('option')).toHaveLength(PICKER_LIMIT);
  expect(screen.getByText('Altri 5 risultati: affina la ricerca.')).toBeInTheDocument();
  fireEvent.change(screen.getByRole('combobox'), { target: { value: 'gru' } });
  expect(screen.getByText('Nessun asset per «gru».')).toBeInTheDocument();
});
