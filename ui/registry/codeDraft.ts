// What the code selector holds while a form is open, and the code choice it gives the body.
import type { CodeChoice } from './api';

export interface CodeDraft {
  mode: 'existing' | 'new';
  /** The chosen existing code's id, as the select's value ("" for none). */
  existingId: string;
  code: string;
  description: string;
  stems: Record<string, string>;
}

/** A new, empty code with the prefix filled in. */
export function newCodeDraft(prefix: string): CodeDraft {
  return {
    mode: 'new',
    existingId: '',
    code: prefix ? `${prefix}#` : '',
    description: '',
    stems: {},
  };
}

/** An edited record starts on its current code. */
export function currentCodeDraft(codeId: number, prefix: string): CodeDraft {
  return { ...newCodeDraft(prefix), mode: 'existing', existingId: String(codeId) };
}

export function codeChoice(draft: CodeDraft): CodeChoice {
  if (draft.mode === 'existing') return { id: Number(draft.existingId) };
  return { code_id: draft.code.trim().toUpperCase(), description: draft.description };
}
