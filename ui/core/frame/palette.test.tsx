import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { Boxes } from 'lucide-react';
import type { ModuleDescriptor } from '../module';
import { HOME } from '../navigation';
import { filterCommands, paletteCommands, type PaletteCommand } from './palette';
import { Palette } from './Palette';

const noop = () => undefined;

const NAVIGATION: readonly ModuleDescriptor[] = [
  HOME,
  ...['asset', 'warehouse', 'workorder', 'purchasing', 'sales', 'reporting', 'hr'].map(
    (id): ModuleDescriptor => ({ id, label: id, group: 'Moduli', permission: [], icon: Boxes }),
  ),
  ...['timesheet', 'calendar', 'documenti', 'pdf', 'printing', 'query'].map(
    (id): ModuleDescriptor => ({
      id,
      label: id,
      group: 'Trasversali',
      permission: [],
      icon: Boxes,
    }),
  ),
];

function commands(over: Partial<Parameters<typeof paletteCommands>[0]> = {}) {
  return paletteCommands({
    entries: NAVIGATION,
    theme: 'light',
    lang: 'it',
    translate: (text) => text,
    go: noop,
    setTheme: noop,
    setLang: noop,
    openAccount: noop,
    signOut: noop,
    ...over,
  });
}

const labels = (list: readonly PaletteCommand[]) => list.map((c) => `${c.group} ${c.label}`);

describe('palette commands', () => {
  it('offers the other theme and the other language as actions', () => {
    expect(labels(commands()).slice(-4)).toEqual([
      'Azioni Tema scuro',
      'Azioni English',
      'Azioni Cambia password',
      'Azioni Esci',
    ]);
    expect(labels(commands({ theme: 'dark', lang: 'en' })).slice(-4, -2)).toEqual([
      'Azioni Tema chiaro',
      'Azioni Italiano',
    ]);
  });

  it.each([
    ['', 12, 'Vai a Home'],
    ['tema', 1, 'Azioni Tema scuro'],
    ['TEMA', 1, 'Azioni Tema scuro'],
    // The group name keeps every navigation command; only the first 12 are listed.
    ['vai a', 12, 'Vai a Home'],
    ['azioni esci', 1, 'Azioni Esci'],
    ['nulla del genere', 0, undefined],
  ])('search %j lists %d, first %j', (search, count, first) => {
    const shown = filterCommands(commands(), search);
    expect(shown).toHaveLength(count);
    expect(labels(shown)[0]).toBe(first);
  });
});

function renderPalette() {
  const ran: string[] = [];
  const onClose = vi.fn(() => ran.push('close'));
  const list = commands({
    entries: NAVIGATION.slice(0, 3),
    go: (id) => ran.push(`go ${id}`),
    signOut: () => ran.push('sign-out'),
  });
  render(<Palette commands={list} onClose={onClose} />);
  const search = screen.getByPlaceholderText('Vai a… / Esegui…');
  const key = (k: string) => fireEvent.keyDown(search, { key: k });
  const active = () => screen.getByRole('option', { selected: true }).textContent;
  return { ran, onClose, search, key, active };
}

describe('palette keys', () => {
  it('moves within the rows, resets on typing, and closes before running', () => {
    const { ran, search, key, active } = renderPalette();
    expect(search).toHaveFocus();
    expect(active()).toBe('Vai aHome');
    key('ArrowUp');
    expect(active()).toBe('Vai aHome');
    for (let i = 0; i < 20; i++) key('ArrowDown');
    expect(active()).toBe('AzioniEsci');

    fireEvent.change(search, { target: { value: 'a' } });
    expect(active()).toBe('Vai aHome');
    key('ArrowDown');
    key('Enter');
    expect(ran).toEqual(['close', 'go asset']);
  });

  it('runs a clicked row; Escape closes; no match says so', () => {
    const { ran, onClose, search } = renderPalette();
    fireEvent.click(screen.getByText('Esci'));
    expect(ran).toEqual(['close', 'sign-out']);

    fireEvent.change(search, { target: { value: 'zzz' } });
    expect(screen.getByText('Nessun comando.')).toBeInTheDocument();
    fireEvent.keyDown(search, { key: 'Enter' });
    fireEvent.keyDown(search, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(ran).toEqual(['close', 'sign-out', 'close']);
  });
});
