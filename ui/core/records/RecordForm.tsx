// The frame of every record form: its title, the fields a screen puts in, the outcome line and
// the footer. It saves once at a time and applies the conflict rule: when someone else changed the
// record meanwhile (409), the form hands the server's message up, and the screen reloads the
// record and opens it afresh (see useRecordEditor); a stale draft is never saved over it.
import { useState, type CSSProperties, type FormEvent, type ReactNode } from 'react';
import { ApiError, errorText } from '../api';
import { useTranslate } from '../lang';
import { MessageLine, type Message } from '../MessageLine';

interface RecordFormProps<Saved> {
  /** The form's accessible name, and its heading unless `heading` is false. */
  title: string;
  heading?: boolean;
  className?: string;
  style?: CSSProperties;
  save: () => Promise<Saved>;
  onSaved: (saved: Saved) => void;
  /** The record moved on the server; absent for a new record, where a 409 is a plain refusal. */
  onConflict?: (message: string) => void;
  onCancel: () => void;
  /** What the form still waits for before it can be saved (its choices); null when ready. */
  waiting?: string | null;
  /** Shown when the form opens: why it was opened again with fresh data. */
  notice?: Message | null;
  submitLabel?: string;
  children: ReactNode;
}

export function RecordForm<Saved>({
  title,
  heading = true,
  className = 'card stack',
  style,
  save,
  onSaved,
  onConflict,
  onCancel,
  waiting = null,
  notice = null,
  submitLabel = 'Salva',
  children,
}: RecordFormProps<Saved>) {
  const t = useTranslate();
  const [message, setMessage] = useState<Message | null>(notice);
  const [saving, setSaving] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (saving || waiting !== null) return;
    setSaving(true);
    setMessage(null);
    let saved: Saved;
    try {
      saved = await save();
    } catch (failure) {
      setSaving(false);
      if (failure instanceof ApiError && failure.status === 409 && onConflict) {
        onConflict(errorText(failure));
      } else {
        setMessage({ ok: false, text: errorText(failure) });
      }
      return;
    }
    setSaving(false);
    onSaved(saved);
  };

  return (
    <form
      className={className}
      style={style}
      aria-label={t(title)}
      onSubmit={(e) => void submit(e)}
    >
      {heading && <h2 className="card__title">{t(title)}</h2>}
      {children}
      <div className="record-form__foot">
        {waiting !== null && (
          <p className="text-muted" role="status">
            {waiting}
          </p>
        )}
        <MessageLine message={message} />
        <div className="row">
          <button type="button" className="btn" onClick={onCancel}>
            {t('Annulla')}
          </button>
          <button type="submit" className="btn btn--primary" disabled={saving || waiting !== null}>
            {t(submitLabel)}
          </button>
        </div>
      </div>
    </form>
  );
}
