// The frame of every dialog that edits something: its fields in a form, "Annulla" and the save
// button in the footer, the server's refusal on the message line. It saves once at a time: a
// second submit while the first is on its way sends nothing. A refusal keeps the dialog open with
// what was typed, so that the user can correct it; a save that went through hands the reply up,
// and the caller closes the dialog and says what happened.
import { useEffect, useId, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { errorText } from './api';
import { Dialog } from './Dialog';
import { useTranslate } from './lang';
import { MessageLine, type Message } from './MessageLine';

export interface FormDialogProps<Saved> {
  title: string;
  /** The form's accessible name when it differs from the title. */
  formLabel?: string;
  width?: number;
  save: () => Promise<Saved>;
  onSaved: (saved: Saved) => void;
  /** "Annulla", Escape, the close button and a click outside. */
  onClose: () => void;
  /** Italian text of the save button, translated here. */
  saveLabel?: string;
  /** Shown on the save button while the request is on its way. */
  savingLabel?: string;
  /** False while the form cannot be saved yet (a field missing, choices still loading). */
  canSave?: boolean;
  danger?: boolean;
  /** A line shown over the outcome: a lookup that failed, why the form opened again. */
  notice?: Message | null;
  /** More buttons in the footer, before "Annulla" (a delete, a reset). */
  extraButtons?: ReactNode;
  className?: string;
  children: ReactNode;
}

const FIELDS =
  'input:not([type="hidden"]):not([disabled]):not([readonly]), select:not([disabled]), textarea:not([disabled]):not([readonly])';

export function FormDialog<Saved>({
  title,
  formLabel,
  width,
  save,
  onSaved,
  onClose,
  saveLabel = 'Salva',
  savingLabel = 'Salvataggio…',
  canSave = true,
  danger = false,
  notice = null,
  extraButtons,
  className = 'stack',
  children,
}: FormDialogProps<Saved>) {
  const t = useTranslate();
  const id = useId();
  const form = useRef<HTMLFormElement>(null);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  // The state is one render late for a double click; the ref is not.
  const busy = useRef(false);
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    // A field that asked for the focus keeps it; otherwise the first one takes it.
    const here = form.current;
    if (here && !here.contains(document.activeElement))
      here.querySelector<HTMLElement>(FIELDS)?.focus();
    return () => {
      open.current = false;
    };
  }, []);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy.current || !canSave) return;
    busy.current = true;
    setSaving(true);
    setMessage(null);
    let saved: Saved;
    try {
      saved = await save();
    } catch (failure) {
      busy.current = false;
      if (open.current) {
        setSaving(false);
        setMessage({ ok: false, text: errorText(failure) });
      }
      return;
    }
    busy.current = false;
    if (open.current) setSaving(false);
    onSaved(saved);
  };

  return (
    <Dialog
      title={title}
      width={width}
      onClose={onClose}
      footer={
        <>
          {extraButtons}
          <button type="button" className="btn" disabled={saving} onClick={onClose}>
            {t('Annulla')}
          </button>
          <button
            type="submit"
            form={`${id}-form`}
            className={danger ? 'btn btn--danger' : 'btn btn--primary'}
            disabled={saving || !canSave}
          >
            {saving ? t(savingLabel) : t(saveLabel)}
          </button>
        </>
      }
    >
      <form
        ref={form}
        id={`${id}-form`}
        className={className}
        aria-label={formLabel ?? title}
        onSubmit={(e) => void submit(e)}
      >
        {children}
        <MessageLine message={notice} />
        <MessageLine message={message} />
      </form>
    </Dialog>
  );
}
