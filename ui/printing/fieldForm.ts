// The label field form's plain rules: what its size fields mean per element kind, its starting
// values and the field it sends.
import { translate } from '../core/lang';
import type { NewTemplateField } from './api';

export interface FieldDraft {
  field_type: string;
  source: string;
  text_template: string;
  x: string;
  y: string;
  width: string;
  height: string;
  max_length: string;
  bold: boolean;
}

export const NEW_FIELD: FieldDraft = {
  field_type: 'TEXT',
  source: 'code',
  text_template: '',
  x: '40',
  y: '10',
  width: '24',
  height: '24',
  max_length: '20',
  bold: false,
};

/** Width is a character width for text, the module size of a QR code, the bar pitch otherwise. */
export function widthLabel(fieldType: string): string {
  if (fieldType === 'TEXT') return translate('Larg.');
  return fieldType === 'QR' ? translate('Modulo') : 'Pitch';
}

/** A QR code is square: its height is not asked. */
export function heightLabel(fieldType: string): string {
  return fieldType === 'QR' ? '—' : translate('Alt.');
}

const whole = (text: string) => Number(text.trim() || 0);

/** The field as sent: numbers from their text, placed after the fields already there. */
export function fieldBody(draft: FieldDraft, fieldCount: number): NewTemplateField {
  return {
    field_type: draft.field_type,
    source: draft.source,
    // Sent as it stands even when the source does not use it.
    text_template: draft.text_template,
    x: whole(draft.x),
    y: whole(draft.y),
    width: whole(draft.width),
    height: whole(draft.height),
    max_length: whole(draft.max_length),
    bold: draft.bold,
    ordine: fieldCount + 1,
  };
}
