// Interface language: Italian texts are written in the views, English comes from the dictionary.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { EN, IT } from './dictionary';

export type Lang = 'it' | 'en';

export const LANGUAGES: ReadonlyArray<{ code: Lang; label: string }> = [
  { code: 'it', label: 'Italiano' },
  { code: 'en', label: 'English' },
];

interface LangState {
  lang: Lang;
  setLang: (lang: Lang) => void;
}

export function applyLang(lang: Lang): void {
  document.documentElement.lang = lang;
}

export const useLang = create<LangState>()(
  persist(
    (set) => ({
      lang: 'it',
      setLang: (lang) => {
        set({ lang });
        applyLang(lang);
      },
    }),
    {
      name: 'keldra-lang',
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ lang: s.lang }),
      migrate: () => ({ lang: 'it' as Lang }),
      merge: (stored, current) => {
        const lang = (stored as { lang?: unknown } | undefined)?.lang;
        return lang === 'it' || lang === 'en' ? { ...current, lang } : current;
      },
    },
  ),
);

export function setLang(lang: Lang): void {
  useLang.getState().setLang(lang);
}

const DICTIONARIES: Record<Lang, Readonly<Record<string, string>>> = { it: IT, en: EN };

export type TranslateParams = Readonly<Record<string, string | number>>;

// Own entries only: a key such as "constructor" must not find what every object inherits.
function entry(dictionary: Readonly<Record<string, string>>, key: string): string | undefined {
  return Object.hasOwn(dictionary, key) ? dictionary[key] : undefined;
}

function lookup(key: string): string | undefined {
  return entry(DICTIONARIES[useLang.getState().lang], key) ?? entry(IT, key);
}

export function translate(key: string, params?: TranslateParams): string {
  const text = lookup(key) ?? key;
  if (!params) return text;
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    Object.hasOwn(params, name) ? String(params[name]) : whole,
  );
}

/** `translate` for components: they redraw when the language changes. */
export function useTranslate(): typeof translate {
  useLang((s) => s.lang);
  return translate;
}

/** Label of an enumerated code, e.g. codeLabel('status', 'PLANNED'). */
export function codeLabel(
  family: string,
  code: string | null | undefined,
  fallback?: string,
): string {
  if (code === null || code === undefined || code === '') return '—';
  const key = `${family}.${code}`;
  if (lookup(key) !== undefined) return translate(key);
  // The server's own label, in the interface's language when the dictionary has it.
  return fallback === undefined ? code : translate(fallback);
}

/** Relabels a server choice list, keeping the server's label where the dictionaries have none. */
export function codeLabels(
  family: string,
  choices: ReadonlyArray<readonly [string, string]>,
): Array<[string, string]> {
  return choices.map(([code, label]) => [code, codeLabel(family, code, label)]);
}

export function uiLocale(): 'en-GB' | 'it-IT' {
  return useLang.getState().lang === 'en' ? 'en-GB' : 'it-IT';
}
