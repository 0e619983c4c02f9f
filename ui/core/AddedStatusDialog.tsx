import { useId, useRef, useState } from 'react';
import { Field } from './Field';
import { FormDialog } from './FormDialog';
import { formatDateTime } from './format';
import type { TranslateParams } from './lang';
import { MarkdownField } from './markdown/MarkdownField';

type Say = (text: string, params?: TranslateParams) => string;

/** The Italian text with its parameters filled: for screens whose texts are not translated. */
const italian: Say = (text, params) =>
  text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    params && Object.hasOwn(params, name) ? String(params[name]) : whole,
  );

export interface AddedStatusNote {
  note: string;
  set_by?: string | null;
  set_at?: string | null;
  /** The last change of the note after the status was set, when there was one. */
  edited_by?: string | null;
  edited_at?: string | null;
}

interface AddedStatusDialogProps {
  title: string;
  /** The status's label, in "Imposta …" and "Togli …". */
  label: string;
  /** Deleting with a note rather than setting a status. */
  deleting: boolean;
  /** The status is set already: its note can change, or it can be taken off. */
  isSet: boolean;
  current: AddedStatusNote | undefined;
  /** What setting (or deleting) does, when the user should know before. */
  warning?: string;
  danger: boolean;
  placeholder: string;
  /** The button that leaves the dialog alone. */
  closeLabel: string;
  /** "Togli …" drawn as a dangerous action. */
  removeDanger?: boolean;
  /** The dialog's own texts pass through this (the screen's translation); Italian otherwise. */
  t?: Say;
  /** Runs the call; the dialog closes when it went through and shows a refusal otherwise. */
  onSend: (note: string, remove: boolean) => Promise<void>;
  onClose: () => void;
}

/** Setting, re-noting or taking off an added status of a record; and deleting one with a note. */
export function AddedStatusDialog(p: AddedStatusDialogProps) {
  const id = useId();
  const t = p.t ?? italian;
  const [note, setNote] = useState(p.isSet ? (p.current?.note ?? '') : '');
  // Set when "Togli …" submitted the form rather than the main button.
  const removing = useRef(false);

  const send = () => {
    const remove = removing.current;
    removing.current = false;
    return p.onSend(note, remove);
  };

  const main = p.deleting
    ? t('Elimina')
    : p.isSet
      ? t('Aggiorna nota')
      : t('Imposta {s}', { s: p.label });
  return (
    <FormDialog
      title={p.title}
      save={send}
      onSaved={p.onClose}
      onClose={p.onClose}
      cancelLabel={p.closeLabel}
      saveLabel={main}
      danger={p.danger}
      className=""
      extraButtons={({ saving, form }) =>
        p.isSet && (
          <button
            type="submit"
            form={form}
            className={p.removeDanger ? 'btn btn--danger' : 'btn'}
            disabled={saving}
            onClick={() => (removing.current = true)}
          >
            {t('Togli {s}', { s: p.label })}
          </button>
        )
      }
    >
      <div className="stack">
        {p.warning && <p>{p.warning}</p>}
        <Field
          label={t('Nota')}
          htmlFor={`${id}-note`}
          hint={
            p.isSet && p.current
              ? t('Impostato da {u} il {d}', {
                  u: p.current.set_by ?? '—',
                  d: formatDateTime(p.current.set_at),
                }) +
                (p.current.edited_by
                  ? t('; nota modificata da {u} il {d}', {
                      u: p.current.edited_by,
                      d: formatDateTime(p.current.edited_at),
                    })
                  : '')
              : undefined
          }
        >
          <MarkdownField
            id={`${id}-note`}
            value={note}
            rows={3}
            autoFocus
            onChange={setNote}
            placeholder={p.placeholder}
          />
        </Field>
      </div>
    </FormDialog>
  );
}
