import { useId, useState } from 'react';
import { Field } from '../Field';
import { MarkdownField } from '../markdown/MarkdownField';
import type { Message } from '../MessageLine';
import { useTranslate } from '../lang';
import { RecordForm } from '../records/RecordForm';
import { initialValues, type FormValues, type LookupField, type LookupRow } from './lookup';

interface LookupFormProps {
  fields: readonly LookupField[];
  /** The row being edited, or null for a new one. */
  row: LookupRow | null;
  save: (values: FormValues) => Promise<unknown>;
  onSaved: () => void;
  onConflict: (message: string) => void;
  onCancel: () => void;
  notice: Message | null;
}

const MAX_COLUMNS = 4;

/** The create and edit form: one control per field, at most four to a line. */
export function LookupForm({
  fields,
  row,
  save,
  onSaved,
  onConflict,
  onCancel,
  notice,
}: LookupFormProps) {
  const t = useTranslate();
  const [values, setValues] = useState(() => initialValues(fields, row));
  const idPrefix = useId();
  const set = (key: string, value: string | boolean) => setValues((v) => ({ ...v, [key]: value }));

  return (
    <RecordForm
      title={row ? t('Modifica') : t('Nuovo')}
      heading={false}
      className="lookup-form"
      style={{
        gridTemplateColumns: `repeat(${Math.min(fields.length, MAX_COLUMNS)}, minmax(0, 1fr))`,
      }}
      save={() => save(values)}
      onSaved={onSaved}
      onConflict={row ? onConflict : undefined}
      onCancel={onCancel}
      notice={notice}
      submitLabel={row ? t('Salva') : t('Crea')}
    >
      {fields.map((field, i) => {
        const id = `${idPrefix}-${i}`;
        const disabled = row !== null && field.createOnly === true;
        const value = values[field.key];
        const label = field.required ? `${t(field.label)} *` : t(field.label);
        let control;
        if (field.type === 'checkbox') {
          control = (
            <input
              id={id}
              type="checkbox"
              className="lookup-form__check"
              checked={value === true}
              disabled={disabled}
              onChange={(e) => set(field.key, e.target.checked)}
            />
          );
        } else if (field.type === 'select') {
          control = (
            <select
              id={id}
              className="input"
              value={String(value)}
              required={field.required}
              disabled={disabled}
              onChange={(e) => set(field.key, e.target.value)}
            >
              <option value="">—</option>
              {field.options?.map((o) => (
                <option key={o.value} value={o.value}>
                  {t(o.label)}
                </option>
              ))}
            </select>
          );
        } else if (field.type === 'markdown') {
          control = (
            <MarkdownField
              id={id}
              value={String(value)}
              rows={4}
              required={field.required}
              disabled={disabled}
              onChange={(text) => set(field.key, text)}
            />
          );
        } else {
          control = (
            <input
              id={id}
              type={field.type === 'number' ? 'number' : 'text'}
              className="input"
              value={String(value)}
              required={field.required}
              disabled={disabled}
              autoFocus={i === 0 && !disabled}
              onChange={(e) => set(field.key, e.target.value)}
            />
          );
        }
        return (
          <div
            key={field.key}
            className={field.type === 'markdown' ? 'lookup-form__wide' : undefined}
          >
            <Field label={label} htmlFor={id}>
              {control}
            </Field>
          </div>
        );
      })}
    </RecordForm>
  );
}
