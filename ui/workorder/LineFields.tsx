// Fields shared by the work-order forms, the dialogs of its components and operations, and the
// maintenance forms that make work orders: the supplier chooser, amounts, notes, planned dates.
import type { ReactNode } from 'react';
import { DecimalInput } from '../core/DecimalInput';
import { Field } from '../core/Field';
import { useTranslate } from '../core/lang';
import { MarkdownField } from '../core/markdown/MarkdownField';
import { supplierName } from './rules';
import { useSuppliers } from './useSuppliers';

interface SupplierSelectProps {
  id?: string;
  value: string;
  onChange: (supplierId: string) => void;
  required?: boolean;
  /** The text of the choice of none. */
  empty?: string;
  /** Its name where no field label stands by it. */
  label?: string;
}

/** The resources of the supplier type, loaded once per screen. */
export function SupplierSelect({
  id,
  value,
  onChange,
  required,
  empty = '—',
  label,
}: SupplierSelectProps) {
  const suppliers = useSuppliers();
  return (
    <select
      id={id}
      className="input"
      aria-label={label}
      title={label}
      required={required}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    >
      <option value="">{empty}</option>
      {suppliers.map((s) => (
        <option key={s.id} value={String(s.id)}>
          {supplierName(s)}
        </option>
      ))}
    </select>
  );
}

/** A form's "Fornitore" field. */
export function SupplierField({
  id,
  label,
  span,
  hint,
  ...select
}: Omit<SupplierSelectProps, 'label' | 'empty'> & {
  id: string;
  label: string;
  span?: 1 | 2 | 3 | 4;
  hint: string;
}) {
  return (
    <Field label={label} htmlFor={id} span={span} hint={hint}>
      <SupplierSelect id={id} {...select} />
    </Field>
  );
}

/** A decimal amount or quantity in a form. */
export function DecimalField({
  id,
  label,
  span,
  hint,
  ...input
}: {
  id: string;
  label: string;
  span?: 1 | 2 | 3 | 4;
  hint?: ReactNode;
  required?: boolean;
  placeholder?: string;
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <Field label={label} htmlFor={id} span={span} hint={hint}>
      <DecimalInput id={id} className="input" {...input} />
    </Field>
  );
}

/** A line's notes, the width of the form. */
export function NotesField(p: {
  id: string;
  label: string;
  value: string;
  onChange: (notes: string) => void;
}) {
  return (
    <Field label={p.label} htmlFor={p.id} span={4}>
      <MarkdownField id={p.id} value={p.value} onChange={p.onChange} />
    </Field>
  );
}

/** "Inizio pianificato" and "Fine pianificata", as the datetime fields give them. */
export function PlannedDates(p: {
  id: string;
  start: string;
  end: string;
  onStart: (start: string) => void;
  onEnd: (end: string) => void;
  span?: 1 | 2 | 3 | 4;
  disabled?: boolean;
}) {
  const t = useTranslate();
  return (
    <>
      {(
        [
          [t('Inizio pianificato'), 'start', p.start, p.onStart],
          [t('Fine pianificata'), 'end', p.end, p.onEnd],
        ] as const
      ).map(([label, key, value, onChange]) => (
        <Field key={key} label={label} htmlFor={`${p.id}-${key}`} span={p.span}>
          <input
            id={`${p.id}-${key}`}
            type="datetime-local"
            className="input"
            disabled={p.disabled}
            value={value}
            onChange={(e) => onChange(e.target.value)}
          />
        </Field>
      ))}
    </>
  );
}
