// The rules of the PDF header editor: which text stands in for an empty header, what a save says,
// and how a logo file is checked and sent.
import { translate } from '../core/lang';
import type { Branding, HeaderKind } from './api';

export interface HeaderKindInfo {
  kind: HeaderKind;
  field: 'header_text' | 'header_text_reports' | 'header_text_spare';
  label: string;
  hint: string;
}

export const HEADER_KINDS: readonly HeaderKindInfo[] = [
  {
    kind: 'fiscal',
    field: 'header_text',
    label: '1 · Documenti fiscali',
    hint: "Preventivi, fatture, ordini, DDT e tutti i documenti con valori fiscali. Vuoto: si usano i dati dell'azienda.",
  },
  {
    kind: 'reports',
    field: 'header_text_reports',
    label: '2 · Workorder e magazzino',
    hint: "Rapporti e stampe di workorder e magazzino. Vuoto: si usa l'intestazione dei documenti fiscali.",
  },
  {
    kind: 'spare',
    field: 'header_text_spare',
    label: '3 · Spare',
    hint: "Intestazione libera, selezionabile in Componi PDF. Vuoto: si usa l'intestazione dei documenti fiscali.",
  },
];

export type Drafts = Record<HeaderKind, string>;

export const isBlank = (text: string) => text.trim() === '';

export function savedDrafts(branding: Branding): Drafts {
  return {
    fiscal: branding.header_text,
    reports: branding.header_text_reports,
    spare: branding.header_text_spare,
  };
}

/**
 * What prints when a kind's header is empty: the other kinds fall back on the fiscal header, and
 * the fiscal one (or an empty fiscal one) on the lines made from the company data.
 */
export function fallbackLines(branding: Branding, kind: HeaderKind): string[] {
  if (kind !== 'fiscal' && !isBlank(branding.header_text)) {
    return branding.header_text.split('\n');
  }
  return branding.default_lines;
}

/** The outcome of saving a kind's header with this text. */
export function headerSavedText(kind: HeaderKind, text: string): string {
  if (!isBlank(text)) return translate('Intestazione salvata.');
  return kind === 'fiscal'
    ? translate("Intestazione riportata ai dati dell'azienda.")
    : translate('Intestazione riportata a quella dei documenti fiscali.');
}

export const MAX_LOGO_BYTES = 3 * 1024 * 1024;

/** Standard Base64 of the bytes, without any prefix; built in slices, as large files overflow one call. */
export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const SLICE = 0x8000;
  for (let i = 0; i < bytes.length; i += SLICE) {
    binary += String.fromCharCode(...bytes.subarray(i, i + SLICE));
  }
  return btoa(binary);
}
