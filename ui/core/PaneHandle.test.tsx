import { fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { clampPaneWidth, PaneHandle, storedPaneWidth } from './PaneHandle';

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('pane width', () => {
  it.each([
    ['150', null],
    ['219.9', null],
    ['abc', null],
    ['', null],
    ['220', 220],
    ['412.5', 412.5],
  ])('a stored %j gives %j', (stored, width) => {
    localStorage.setItem('keldra.pane-width.wo-workorders', stored);
    expect(storedPaneWidth('wo-workorders')).toBe(width);
  });

  it.each([
    [-500, 1000, 220],
    [400, 1000, 400],
    [900, 1000, 680],
    // A container too narrow for both still leaves the pane its minimum.
    [400, 450, 220],
  ])('clamps %d within a container of %d to %d', (width, container, expected) => {
    expect(clampPaneWidth(width, container)).toBe(expected);
  });
});

function renderPane(stored?: string) {
  if (stored !== undefined) localStorage.setItem('keldra.pane-width.sa-ddt', stored);
  const view = render(
    <div data-testid="row">
      <div data-testid="pane" />
      <PaneHandle paneId="sa-ddt" />
    </div>,
  );
  const pane = view.getByTestId('pane');
  const box = (width: number) => ({ width }) as DOMRect;
  vi.spyOn(pane, 'getBoundingClientRect').mockReturnValue(box(300));
  vi.spyOn(view.getByTestId('row'), 'getBoundingClientRect').mockReturnValue(box(1000));
  return { pane, handle: view.getByRole('separator') };
}

describe('pane handle', () => {
  it.each([
    ['360', '360px'],
    ['150', ''],
  ])('starts from a stored %j as width %j', (stored, width) => {
    expect(renderPane(stored).pane.style.width).toBe(width);
  });

  it('drags within the limits, stores the rounded width, and forgets it on a double click', () => {
    const { pane, handle } = renderPane();
    fireEvent.pointerDown(handle, { clientX: 500, button: 0 });
    expect(document.body.style.cursor).toBe('col-resize');
    fireEvent.pointerMove(window, { clientX: -400 });
    expect(pane.style.width).toBe('220px');
    fireEvent.pointerMove(window, { clientX: 600.6 });
    expect(pane.style.width).toBe('400.6px');
    fireEvent.pointerUp(window);
    expect(localStorage.getItem('keldra.pane-width.sa-ddt')).toBe('401');
    expect(document.body.style.cursor).toBe('');

    fireEvent.doubleClick(handle);
    expect(pane.style.width).toBe('');
    expect(localStorage.getItem('keldra.pane-width.sa-ddt')).toBeNull();
  });
});
