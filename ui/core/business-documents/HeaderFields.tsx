// The pieces of a document's header form that every kind shares: the field helpers over one set
// of typed values, and the form itself with its save, its message and its 409 handling.
import { Fragment, type FormEvent, type ReactNode } from 'react';
import { runner, useAction } from '../action';
import { StaleNotice } from '../records/StaleNotice';
import { useFormRecord, type FormRecord } from '../records/useFormRecord';
import { Field } from '../Field';
import { MarkdownField } from '../markdown/MarkdownField';
import { MessageLine } from '../MessageLine';
import type { Choices } from './kind';
import { ChoiceOptions } from '../ChoiceOptions';
import { useTranslate } from '../lang';

export type Values = Record<string, string>;

/** Inputs bound to one set of values; every one of them read-only while `disabled`. */
export function headerFields(
  id: string,
  values: Values,
  set: (key: string, value: string) => void,
  disabled: boolean,
) {
  const text = (key: string, label: string, type = 'text', extra?: ReactNode) => (
    <Field label={label} htmlFor={`${id}-${key}`}>
      <input
        id={`${id}-${key}`}
        className="input"
        type={type}
        value={values[key] ?? ''}
        disabled={disabled}
        required={key === 'title'}
        onChange={(e) => set(key, e.target.value)}
      />
      {extra}
    </Field>
  );
  /** A select; `empty` is the first option's text, none when null. */
  const select = (
    key: string,
    label: string,
    options: Choices,
    empty: string | null = '—',
    hint: string | null = null,
  ) => (
    <Field label={label} htmlFor={`${id}-${key}`} hint={hint}>
      <select
        id={`${id}-${key}`}
        className="input"
        value={values[key] ?? ''}
        disabled={disabled}
        onChange={(e) => set(key, e.target.value)}
      >
        {empty !== null && <option value="">{empty}</option>}
        <ChoiceOptions choices={options} />
      </select>
    </Field>
  );
  const markdown = (key: string, label: string, rows = 3) => (
    <Field label={label} htmlFor={`${id}-${key}`} span={4}>
      <MarkdownField
        id={`${id}-${key}`}
        value={values[key] ?? ''}
        rows={rows}
        disabled={disabled}
        onChange={(v) => set(key, v)}
      />
    </Field>
  );
  const area = (key: string, label: string) => (
    <Field label={label} htmlFor={`${id}-${key}`} span={4}>
      <textarea
        id={`${id}-${key}`}
        className="input"
        rows={3}
        value={values[key] ?? ''}
        disabled={disabled}
        onChange={(e) => set(key, e.target.value)}
      />
    </Field>
  );
  return { text, select, markdown, area };
}

/**
 * The header form of a document that the screen reloads (after its own actions, on live updates):
 * the form keeps the version its values came from while it holds unsaved edits, and takes the
 * new record when it holds none (see `useFormRecord`).
 */
export function LiveHeader<H extends { version: number }>(p: {
  header: H;
  children: (form: FormRecord<H>) => ReactNode;
}) {
  const form = useFormRecord(p.header);
  return <Fragment key={form.key}>{p.children(form)}</Fragment>;
}

/** The version a save's reply (a document's detail) carries. */
function replyVersion(reply: unknown): number | undefined {
  const version = (reply as { header?: { version?: unknown } } | null)?.header?.version;
  return typeof version === 'number' ? version : undefined;
}

interface HeaderFormFrameProps<T> {
  /** "Nuovo preventivo", "Nuova richiesta d'acquisto": the heading of a new document. */
  newTitle: string;
  isNew: boolean;
  canWrite: boolean;
  /** Creates or saves; its reply goes to `onSaved`. */
  save: () => Promise<T>;
  onSaved: (saved: T) => void;
  onCancel?: () => void;
  /** A save refused because the document moved meanwhile. */
  onConflict?: () => void;
  /** The document being edited, as `LiveHeader` keeps it; none for a new one. */
  record?: FormRecord<unknown>;
  children: ReactNode;
}

/** A header form: the fields, the outcome of the last save, "Annulla" and "Crea" or "Salva". */
export function HeaderFormFrame<T>(p: HeaderFormFrameProps<T>) {
  const t = useTranslate();
  const action = useAction(() => true);
  // A refusal because the document moved meanwhile (409) offers the new record.
  const run = runner(
    action,
    () => {
      p.record?.adoptNext();
      p.onConflict?.();
    },
    { reloadOnSuccess: false },
  );
  const submit = (e: FormEvent) => {
    e.preventDefault();
    void run(p.save, p.isNew ? t('Creato.') : t('Salvato.'), (saved) => {
      p.record?.saved(replyVersion(saved));
      p.onSaved(saved);
    });
  };
  return (
    <form
      className="stack"
      aria-label={p.isNew ? p.newTitle : t('Dati')}
      onChange={p.record?.edited}
      onSubmit={submit}
    >
      {p.isNew && <h2 className="card__title">{p.newTitle}</h2>}
      {p.record && <StaleNotice form={p.record} />}
      {p.children}
      <MessageLine message={action.message} />
      {p.canWrite && (
        <div className="row record-form__foot">
          {p.isNew && (
            <button type="button" className="btn" onClick={p.onCancel}>
              {t('Annulla')}
            </button>
          )}
          <button type="submit" className="btn btn--primary" disabled={action.busy}>
            {p.isNew ? t('Crea') : t('Salva')}
          </button>
        </div>
      )}
    </form>
  );
}
