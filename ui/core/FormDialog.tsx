// The frame of every dialog that edits something: its fields in a form, "Annulla" and the save
// button in the footer, the server's refusal on the message line. It saves once at a time: a
// second submit while the first is on its way sends nothing. A refusal keeps the dialog open with
// what was typed, so that the user can correct it; a save that went through hands the reply up,
// and the caller closes the dialog and says what happened.
import { useEffect, useId, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { useAction, type Action } from './action';
import { Dialog } from './Dialog';
import { useTranslate } from './lang';
import { MessageLine, type Message } from './MessageLine';

export interface FormDialogProps<Saved> {
  title: string;
  /** The form's accessible name, for a form found by it; the dialog has the title already. */
  formLabel?: string;
  width?: number;
  /** Absent for a dialog that only shows: no save button then. */
  save?: () => Promise<Saved>;
  onSaved: (saved: Saved) => void;
  /**
   * The view's action, when the dialog has more actions than its save (a delete, an upload): they
   * share one busy state and one message line. The dialog keeps its own otherwise.
   */
  action?: Action;
  /** "Annulla", Escape, the close button and a click outside. */
  onClose: () => void;
  /** Text of the cancel button ("Annulla" unless given). */
  cancelLabel?: string;
  /** Text of the save button ("Salva" unless given). */
  saveLabel?: string;
  /** Shown on the save button while the request is on its way ("Salvataggio…" for "Salva"). */
  savingLabel?: string;
  /** False while the form cannot be saved yet (a field missing, choices still loading). */
  canSave?: boolean;
  danger?: boolean;
  /** A line shown over the outcome: a lookup that failed, why the form opened again. */
  notice?: Message | null;
  /**
   * More buttons in the footer, before "Annulla" (a delete, a reset). A function gets the saving
   * state and the form's id, for a second submit button that saves another way.
   */
  extraButtons?: ReactNode | ((state: { saving: boolean; form: string }) => ReactNode);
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
  action,
  onClose,
  cancelLabel,
  saveLabel,
  savingLabel,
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
  // The state is one render late for a double click; the ref is not.
  const busy = useRef(false);
  const open = useRef(true);
  const [submitting, setSubmitting] = useState(false);
  const own = useAction(() => open.current);
  const act = action ?? own;
  const saving = submitting || act.busy;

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
    if (!save || busy.current || act.busy || !canSave) return;
    busy.current = true;
    setSubmitting(true);
    await act.run(async () => {
      try {
        onSaved(await save());
      } finally {
        busy.current = false;
        if (open.current) setSubmitting(false);
      }
      // The caller closes the dialog and says what was saved.
      return null;
    });
  };

  return (
    <Dialog
      title={title}
      width={width}
      onClose={onClose}
      footer={
        <>
          {typeof extraButtons === 'function'
            ? extraButtons({ saving, form: `${id}-form` })
            : extraButtons}
          <button type="button" className="btn" disabled={submitting} onClick={onClose}>
            {cancelLabel ?? t('Annulla')}
          </button>
          {save && (
            <button
              type="submit"
              form={`${id}-form`}
              className={danger ? 'btn btn--danger' : 'btn btn--primary'}
              disabled={saving || !canSave}
            >
              {submitting
                ? (savingLabel ?? saveLabel ?? t('Salvataggio…'))
                : (saveLabel ?? t('Salva'))}
            </button>
          )}
        </>
      }
    >
      <form
        ref={form}
        id={`${id}-form`}
        className={className}
        aria-label={formLabel}
        onSubmit={(e) => void submit(e)}
      >
        {children}
        <MessageLine message={notice} />
        <MessageLine message={act.message?.text ? act.message : null} />
      </form>
    </Dialog>
  );
}
