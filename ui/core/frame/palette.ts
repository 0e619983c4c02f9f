// Commands of the command palette as data: what the user may go to, then the few global actions.
import type { Lang } from '../lang';
import type { ModuleDescriptor } from '../module';
import type { Theme } from '../session';

export interface PaletteCommand {
  key: string;
  /** Translated group, shown before the label and searched with it. */
  group: string;
  label: string;
  run: () => void;
}

/** Rows listed at most: the palette is for jumping, not for browsing. */
export const PALETTE_ROWS = 12;

export interface PaletteContext {
  entries: readonly ModuleDescriptor[];
  theme: Theme;
  lang: Lang;
  translate: (text: string) => string;
  go: (screen: string) => void;
  setTheme: (theme: Theme) => void;
  setLang: (lang: Lang) => void;
  openAccount: () => void;
  signOut: () => void;
}

export function paletteCommands(c: PaletteContext): PaletteCommand[] {
  const goTo = c.translate('Vai a');
  const actions = c.translate('Azioni');
  const dark = c.theme === 'dark';
  return [
    ...c.entries.map((nav) => ({
      key: `go:${nav.id}`,
      group: goTo,
      label: c.translate(nav.label),
      run: () => c.go(nav.id),
    })),
    {
      key: 'theme',
      group: actions,
      label: c.translate(dark ? 'Tema chiaro' : 'Tema scuro'),
      run: () => c.setTheme(dark ? 'light' : 'dark'),
    },
    {
      key: 'lang',
      group: actions,
      // Each language is offered under its own name.
      label: c.lang === 'it' ? 'English' : 'Italiano',
      run: () => c.setLang(c.lang === 'it' ? 'en' : 'it'),
    },
    { key: 'account', group: actions, label: c.translate('Cambia password'), run: c.openAccount },
    { key: 'sign-out', group: actions, label: c.translate('Esci'), run: c.signOut },
  ];
}

/** Commands whose "group label" text contains the search, compared in lower case; at most 12. */
export function filterCommands(commands: readonly PaletteCommand[], search: string) {
  const needle = search.toLowerCase();
  return commands
    .filter((c) => needle === '' || `${c.group} ${c.label}`.toLowerCase().includes(needle))
    .slice(0, PALETTE_ROWS);
}
