import { useId, useState, type FormEvent } from 'react';
import { Field } from '../core/Field';
import { useTranslate } from '../core/lang';
import type { NewTemplateField, Pair } from './api';
import { fieldBody, heightLabel, NEW_FIELD, widthLabel, type FieldDraft } from './fieldForm';
import { ChoiceOptions } from '../core/ChoiceOptions';

interface FieldFormProps {
  fieldTypes: readonly Pair[];
  /** The record values a template of this kind may print. */
  sources: readonly string[];
  fieldCount: number;
  onAdd: (field: NewTemplateField) => void;
}

type NumberKey = 'x' | 'y' | 'width' | 'height' | 'max_length';

/** A new element of the label; the values stay for the next one. */
export function FieldForm({ fieldTypes, sources, fieldCount, onAdd }: FieldFormProps) {
  const t = useTranslate();
  const [draft, setDraft] = useState<FieldDraft>(NEW_FIELD);
  const id = useId();
  const set = <K extends keyof FieldDraft>(key: K, value: FieldDraft[K]) =>
    setDraft((d) => ({ ...d, [key]: value }));
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onAdd(fieldBody(draft, fieldCount));
  };
  const isQr = draft.field_type === 'QR';

  const numbers: Array<[NumberKey, string]> = [
    ['x', 'X'],
    ['y', 'Y'],
    ['width', widthLabel(draft.field_type)],
    ['height', heightLabel(draft.field_type)],
    ['max_length', 'Max'],
  ];

  return (
    <form className="label-field-form" aria-label={t('Nuovo campo')} onSubmit={submit}>
      <Field label={t('Tipo')} htmlFor={`${id}-type`}>
        <select
          id={`${id}-type`}
          className="input"
          value={draft.field_type}
          onChange={(e) => set('field_type', e.target.value)}
        >
          <ChoiceOptions choices={fieldTypes} />
        </select>
      </Field>
      <Field label={t('Sorgente')} htmlFor={`${id}-source`}>
        <select
          id={`${id}-source`}
          className="input"
          value={draft.source}
          onChange={(e) => set('source', e.target.value)}
        >
          {[...sources, 'template'].map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
      </Field>
      <Field label={`${t('Testo')} {{chiave}}`} htmlFor={`${id}-text`} span={2}>
        <input
          id={`${id}-text`}
          className="input"
          value={draft.text_template}
          disabled={draft.source !== 'template'}
          onChange={(e) => set('text_template', e.target.value)}
        />
      </Field>
      {numbers.map(([key, label]) => (
        <Field key={key} label={label} htmlFor={`${id}-${key}`}>
          <input
            id={`${id}-${key}`}
            type="number"
            className="input"
            value={draft[key]}
            disabled={key === 'height' && isQr}
            onChange={(e) => set(key, e.target.value)}
          />
        </Field>
      ))}
      <Field label="B" htmlFor={`${id}-bold`}>
        <input
          id={`${id}-bold`}
          type="checkbox"
          className="lookup-form__check"
          checked={draft.bold}
          onChange={(e) => set('bold', e.target.checked)}
        />
      </Field>
      <div className="label-field-form__add">
        <button type="submit" className="btn btn--primary">
          {t('Aggiungi campo')}
        </button>
      </div>
    </form>
  );
}
