// The lookup-table editor's description, given by each screen that uses it, and its plain rules.
import type { Sheet, SheetCell } from '../files/transfer';
import { translate } from '../lang';

export interface LookupRow {
  id: number;
  version?: number;
  [key: string]: unknown;
}

export interface LookupOption {
  value: string;
  label: string;
}

export interface LookupField {
  key: string;
  label: string;
  /** Plain text when absent. */
  type?: 'checkbox' | 'select' | 'markdown' | 'number';
  options?: readonly LookupOption[];
  required?: boolean;
  /** Column width (CSS length, or pixels as a number). */
  width?: string | number;
  /** Editable only when creating. */
  createOnly?: boolean;
  /**
   * Sent in place of an empty field; without it an empty field is sent empty (null for numbers).
   * For a check box, whether a new row starts ticked (unticked without it).
   */
  default?: string | number | boolean | null;
  /** A select whose values are sent as numbers (ids); "number" fields always are. */
  numeric?: boolean;
}

export type FormValues = Record<string, string | boolean>;

export interface LookupDescription<Row extends LookupRow = LookupRow> {
  /** Heading; also the export file and sheet name. */
  title: string;
  /** REST collection, e.g. "/asset/ums". */
  endpoint: string;
  /** Permission prefix "module.entity": ".create", ".update" and ".delete" are appended. */
  perm: string;
  fields: readonly LookupField[];
  /** The row's name in the delete confirmation. */
  rowLabel: (row: Row) => string;
  /** A text locks the row: no edit, no delete, the text shown instead. */
  rowLocked?: (row: Row) => string | null | undefined;
  /** Whether single rows may be deleted at all; default true. */
  canDelete?: boolean;
  canDeleteRow?: (row: Row) => boolean;
  bulkDelete?: { label: string; confirm: (count: number) => string };
  toBody?: (values: FormValues, row: Row | null) => Record<string, unknown>;
  hint?: string;
  importKind?: string;
}

/** A new row starts with its boxes as the fields declare them and every other field empty. */
export function initialValues(fields: readonly LookupField[], row: LookupRow | null): FormValues {
  const values: FormValues = {};
  for (const field of fields) {
    const value = row?.[field.key];
    if (field.type === 'checkbox')
      values[field.key] = row ? value === true : field.default === true;
    else values[field.key] = value === null || value === undefined ? '' : String(value);
  }
  return values;
}

/**
 * The body sent for the form: check boxes as booleans, numbers converted from their text, and
 * the field's default in place of an empty value.
 */
export function formBody(
  fields: readonly LookupField[],
  values: FormValues,
): Record<string, unknown> {
  const body: Record<string, unknown> = { ...values };
  for (const field of fields) {
    const value = values[field.key];
    if (typeof value === 'boolean' || value === undefined) continue;
    const numeric = field.type === 'number' || field.numeric === true;
    if (value.trim() === '') {
      if (field.default !== undefined) body[field.key] = field.default;
      else if (numeric) body[field.key] = null;
    } else if (numeric) {
      body[field.key] = Number(value.trim());
    }
  }
  return body;
}

/** What a table cell shows for a field's value; an option's label in the interface's language. */
export function cellLabel(field: LookupField, value: unknown): string {
  if (field.type === 'checkbox') return value === true ? '✓' : '—';
  if (value === null || value === undefined) return '';
  if (field.type === 'select') {
    const option = field.options?.find((o) => o.value === String(value));
    if (option) return translate(option.label);
  }
  return String(value);
}

function sheetCell(value: unknown): SheetCell {
  if (value === null || value === undefined) return null;
  if (typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean') {
    return value;
  }
  // The workbook takes plain values only.
  return JSON.stringify(value);
}

/** The export: one sheet named after the title, the labels as headers, the raw values. */
export function exportSheet(
  title: string,
  fields: readonly LookupField[],
  rows: readonly LookupRow[],
): Sheet {
  return {
    name: title,
    headers: fields.map((f) => f.label),
    rows: rows.map((row) => fields.map((f) => sheetCell(row[f.key]))),
  };
}
