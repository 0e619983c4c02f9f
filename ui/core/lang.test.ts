import { afterEach, describe, expect, it } from 'vitest';
import { codeLabel, codeLabels, setLang, translate, uiLocale, useLang, type Lang } from './lang';

afterEach(() => setLang('it'));

describe('translate', () => {
  it.each<[Lang, string, Record<string, string | number> | undefined, string]>([
    ['en', 'Cambia password', undefined, 'Change password'],
    ['en', 'Testo senza traduzione', undefined, 'Testo senza traduzione'],
    ['it', 'Accedi', undefined, 'Accedi'],
    ['en', 'Accedi', undefined, 'Sign in'],
    ['en', 'Server raggiungibile — versione {v}', { v: 3.2 }, 'Server reachable — version 3.2'],
    ['en', 'Server raggiungibile — versione {v}', undefined, 'Server reachable — version {v}'],
    [
      'it',
      'Server raggiungibile — versione {v}',
      { other: 1 },
      'Server raggiungibile — versione {v}',
    ],
    ['it', 'status.PLANNED', undefined, 'Pianificato'],
    ['en', 'col.range.week', { from: 2, to: 5 }, 'Weeks 2 to 5'],
    ['it', 'col.range.week', { from: 2, to: 5 }, 'Settimane da 2 a 5'],
    ['it', '{a}{a} {b_1} {c-d}', { a: 'x', b_1: 0, 'c-d': 'no' }, 'xx 0 {c-d}'],
    ['it', '{constructor}', {}, '{constructor}'],
    ['en', 'constructor', undefined, 'constructor'],
  ])('%s %j %j gives %j', (lang, key, params, expected) => {
    setLang(lang);
    expect(translate(key, params)).toBe(expected);
  });
});

describe('codeLabel', () => {
  it.each<[Lang, string, string | null, string | undefined, string]>([
    ['it', 'status', 'PLANNED', undefined, 'Pianificato'],
    ['en', 'status', 'PLANNED', undefined, 'Planned'],
    ['en', 'status', 'PLANNED', 'Server label', 'Planned'],
    ['it', 'status', 'SENT', 'Inviato', 'Inviato'],
    ['en', 'status', 'SENT', 'Inviato', 'Sent'],
    ['it', 'status', 'SENT', undefined, 'SENT'],
    ['it', 'status', '', 'Inviato', '—'],
    ['en', 'priority', null, undefined, '—'],
  ])('%s %s.%s (fallback %j) gives %j', (lang, family, code, fallback, expected) => {
    setLang(lang);
    expect(codeLabel(family, code, fallback)).toBe(expected);
  });

  it('relabels a server choice list, keeping codes and unknown labels', () => {
    setLang('en');
    expect(
      codeLabels('priority', [
        ['HIGH', 'Alta (server)'],
        ['SOMEDAY', 'Prima o poi'],
      ]),
    ).toEqual([
      ['HIGH', 'High'],
      ['SOMEDAY', 'Prima o poi'],
    ]);
  });
});

describe('language store', () => {
  it('persists the language, sets the root lang and the locale', () => {
    setLang('en');
    expect(document.documentElement.lang).toBe('en');
    expect(uiLocale()).toBe('en-GB');
    expect(localStorage.getItem('keldra-lang')).toBe('{"state":{"lang":"en"},"version":0}');
    useLang.getState().setLang('it');
    expect(uiLocale()).toBe('it-IT');
  });
});
