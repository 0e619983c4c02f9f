import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { useBusy } from './busy';
import { BusyOverlay } from './BusyOverlay';

afterEach(() => useBusy.setState({ count: 0, label: '', progress: null }));

it('counts uploads: the latest label and progress show until the last one ends', () => {
  const busy = useBusy.getState();
  busy.start('Caricamento di "a.pdf"');
  busy.setProgress(0.5);
  busy.start('Caricamento di "b.pdf"');
  expect(useBusy.getState()).toMatchObject({
    count: 2,
    label: 'Caricamento di "b.pdf"',
    progress: null,
  });
  busy.end();
  expect(useBusy.getState()).toMatchObject({ count: 1, label: 'Caricamento di "b.pdf"' });
  busy.end();
  busy.end();
  expect(useBusy.getState()).toMatchObject({ count: 0, label: '', progress: null });
  busy.start('c');
  expect(useBusy.getState().count).toBe(1);
});

it('covers the page, takes the focus and swallows keys and clicks while busy', () => {
  const onKey = vi.fn();
  const onClick = vi.fn();
  render(
    <>
      <button onClick={onClick} onKeyDown={onKey}>
        Salva
      </button>
      <BusyOverlay />
    </>,
  );
  const button = screen.getByText('Salva');
  button.focus();
  act(() => useBusy.getState().start('Caricamento di "x.pdf"'));
  expect(button).not.toHaveFocus();
  expect(screen.getByText("Attendere, non chiudere l'applicazione.")).toBeInTheDocument();
  expect(screen.queryByRole('progressbar')).toBeNull();

  fireEvent.keyDown(button, { key: 'Enter' });
  fireEvent.click(button);
  expect(fireEvent.contextMenu(button)).toBe(false);
  expect([onKey, onClick].map((f) => f.mock.calls.length)).toEqual([0, 0]);

  act(() => useBusy.getState().setProgress(0.424));
  expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '42');
  expect(screen.getByText('Invio 42%')).toBeInTheDocument();
  act(() => useBusy.getState().setProgress(1));
  expect(screen.getByText('Archiviazione sul server…')).toBeInTheDocument();

  act(() => useBusy.getState().end());
  expect(screen.queryByTestId('busy-overlay')).toBeNull();
  fireEvent.click(button);
  expect(onClick).toHaveBeenCalledTimes(1);
});
