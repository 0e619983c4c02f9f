// Questions put to the user in the middle of an action: a confirmation, a choice, a short text.
// Each opens a dialog drawn by the one DialogHost of the page and answers through a promise, so
// that a handler reads as `if (!(await confirmDialog({...}))) return;`.
import { Fragment, useEffect, useId, useState, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { create } from 'zustand';
import { Dialog } from './Dialog';
import { FormDialog } from './FormDialog';
import { useTranslate } from './lang';
import { SearchSelect, type SelectOption } from './records/SearchSelect';

interface Open {
  id: number;
  draw: () => ReactNode;
}

const useAsks = create<{ open: Open[] }>()(() => ({ open: [] }));
let nextId = 1;
/** Hosts on the page: without one the first question mounts its own. */
let hosts = 0;
let ownHost = false;
const cancels = new Map<number, () => void>();

function mountOwnHost(): void {
  if (ownHost) return;
  ownHost = true;
  const node = document.createElement('div');
  document.body.appendChild(node);
  createRoot(node).render(<DialogHost />);
}

/**
 * Opens a dialog drawn by `draw` and resolves with what its `answer` gives, or with `cancelled`
 * when it closes otherwise (Escape, the close button, a click outside). Focus goes back to where
 * it was once the dialog closes.
 */
export function openDialog<T>(
  draw: (answer: (value: T) => void, cancel: () => void) => ReactNode,
  cancelled: T,
): Promise<T> {
  const id = nextId++;
  const before = document.activeElement;
  return new Promise<T>((resolve) => {
    let done = false;
    const finish = (value: T) => {
      if (done) return;
      done = true;
      cancels.delete(id);
      useAsks.setState((s) => ({ open: s.open.filter((o) => o.id !== id) }));
      resolve(value);
      if (before instanceof HTMLElement && before.isConnected) before.focus();
    };
    cancels.set(id, () => finish(cancelled));
    useAsks.setState((s) => ({
      open: [...s.open, { id, draw: () => draw(finish, () => finish(cancelled)) }],
    }));
    if (hosts === 0) mountOwnHost();
  });
}

/** Cancels every open question (a test's end, a sign-out). */
export function cancelAllDialogs(): void {
  for (const cancel of [...cancels.values()]) cancel();
}

/** Draws the open questions, the latest on top. Mounted once beside the application's root. */
export function DialogHost() {
  const open = useAsks((s) => s.open);
  useEffect(() => {
    hosts += 1;
    return () => {
      hosts -= 1;
    };
  }, []);
  return (
    <>
      {open.map((o) => (
        <Fragment key={o.id}>{o.draw()}</Fragment>
      ))}
    </>
  );
}

export interface Choice<T extends string> {
  value: T;
  /** The button's text names the action: "Elimina", "Disattiva"… */
  label: string;
  /** A destructive action is drawn as such, and the focus starts on "Annulla" instead. */
  danger?: boolean;
}

export interface ChoiceOptions<T extends string> {
  title: string;
  message?: ReactNode;
  choices: ReadonlyArray<Choice<T>>;
  cancelLabel?: string;
}

export interface ConfirmOptions {
  title: string;
  message?: ReactNode;
  /** Names the action, never a bare "OK". */
  confirmLabel: string;
  danger?: boolean;
  cancelLabel?: string;
}

export interface TextOptions {
  title: string;
  message?: ReactNode;
  /** The field's label. */
  label: string;
  confirmLabel: string;
  initial?: string;
  /** The confirm button stays disabled while the text is blank. */
  required?: boolean;
  /** A note of several lines rather than a name. */
  multiline?: boolean;
  /** A password: the characters stay hidden. */
  secret?: boolean;
  danger?: boolean;
}

// A question's text may keep its own line breaks.
const MESSAGE = { whiteSpace: 'pre-line' } as const;

function ChoiceDialog<T extends string>({
  options,
  answer,
  cancel,
}: {
  options: ChoiceOptions<T>;
  answer: (value: T) => void;
  cancel: () => void;
}) {
  const t = useTranslate();
  const danger = options.choices.some((c) => c.danger);
  const last = options.choices.length - 1;
  return (
    <Dialog
      title={options.title}
      onClose={cancel}
      width={460}
      footer={
        <>
          <button type="button" className="btn" autoFocus={danger} onClick={cancel}>
            {options.cancelLabel ?? t('Annulla')}
          </button>
          {options.choices.map((c, i) => (
            <button
              key={c.value}
              type="button"
              className={c.danger ? 'btn btn--danger' : i === last ? 'btn btn--primary' : 'btn'}
              autoFocus={!danger && i === last}
              onClick={() => answer(c.value)}
            >
              {c.label}
            </button>
          ))}
        </>
      }
    >
      {options.message && <div style={MESSAGE}>{options.message}</div>}
    </Dialog>
  );
}

/** Asks to choose one of a few actions; resolves with its value, or null when cancelled. */
export function askChoice<T extends string>(options: ChoiceOptions<T>): Promise<T | null> {
  return openDialog<T | null>(
    (answer, cancel) => <ChoiceDialog options={options} answer={answer} cancel={cancel} />,
    null,
  );
}

/** Asks to confirm an action; resolves true only when its button was pressed. */
export async function confirmDialog(options: ConfirmOptions): Promise<boolean> {
  const chosen = await askChoice({
    title: options.title,
    message: options.message,
    cancelLabel: options.cancelLabel,
    choices: [{ value: 'yes', label: options.confirmLabel, danger: options.danger }],
  });
  return chosen === 'yes';
}

function TextDialog({
  options,
  answer,
  cancel,
}: {
  options: TextOptions;
  answer: (value: string) => void;
  cancel: () => void;
}) {
  const fieldId = useId();
  const [text, setText] = useState(options.initial ?? '');
  const blank = text.trim() === '';
  const field = {
    id: fieldId,
    className: 'input',
    value: text,
    autoFocus: true,
    required: options.required,
    onChange: (e: { target: { value: string } }) => setText(e.target.value),
  };
  return (
    <FormDialog
      title={options.title}
      width={480}
      // Nothing goes to the server: the answer is the text itself.
      save={() => Promise.resolve(text.trim())}
      onSaved={answer}
      onClose={cancel}
      saveLabel={options.confirmLabel}
      canSave={!(options.required === true && blank)}
      danger={options.danger}
    >
      {options.message && <div style={MESSAGE}>{options.message}</div>}
      <div className="field">
        <label className="field__label" htmlFor={fieldId}>
          {options.label}
          {options.required && ' *'}
        </label>
        {options.multiline ? (
          <textarea rows={3} {...field} />
        ) : (
          <input type={options.secret ? 'password' : 'text'} autoComplete="off" {...field} />
        )}
      </div>
    </FormDialog>
  );
}

/** Asks for a short text (a note, a name); resolves with it trimmed, or null when cancelled. */
export function askText(options: TextOptions): Promise<string | null> {
  return openDialog<string | null>(
    (answer, cancel) => <TextDialog options={options} answer={answer} cancel={cancel} />,
    null,
  );
}

export interface PickOptions<Row> {
  title: string;
  message?: ReactNode;
  /** The select's accessible name. */
  label: string;
  /** A server list searched as the user types, e.g. '/purchasing/suppliers'. */
  endpoint: string;
  option: (row: Row) => SelectOption;
  confirmLabel: string;
}

const NO_PARAMS = {};

function PickDialog<Row>({
  options,
  answer,
  cancel,
}: {
  options: PickOptions<Row>;
  answer: (value: string) => void;
  cancel: () => void;
}) {
  const t = useTranslate();
  const [value, setValue] = useState('');
  return (
    <FormDialog
      title={options.title}
      width={520}
      save={() => Promise.resolve(value)}
      onSaved={answer}
      onClose={cancel}
      saveLabel={options.confirmLabel}
      canSave={value !== ''}
    >
      {options.message && <div>{options.message}</div>}
      <SearchSelect<Row>
        endpoint={options.endpoint}
        params={NO_PARAMS}
        option={options.option}
        value={value}
        onChange={(v) => setValue(v)}
        label={options.label}
        emptyLabel={t('— scegli —')}
        searchPlaceholder={t('Cerca…')}
        required
      />
    </FormDialog>
  );
}

/** Asks to pick a row of a server list; resolves with its value, or null when cancelled. */
export function askPick<Row>(options: PickOptions<Row>): Promise<string | null> {
  return openDialog<string | null>(
    (answer, cancel) => <PickDialog options={options} answer={answer} cancel={cancel} />,
    null,
  );
}
