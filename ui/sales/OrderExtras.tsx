import { useId, useState } from 'react';
import { badgeColour } from '../core/badges';
import { choiceLabel, type Choices } from '../core/business-documents/kind';
import { Dialog } from '../core/Dialog';
import { Field } from '../core/Field';
import { formatDateTime } from '../core/format';
import { MarkdownField } from '../core/markdown/MarkdownField';
import { StatusBadge } from '../core/StatusBadge';
import type { SalesHeader } from './api';
import { extrasOf, type ExtraBadge } from './rules';

export type NoteMode = { kind: 'set'; code: string } | { kind: 'delete' };

interface ExtrasRowProps {
  order: SalesHeader;
  badges: readonly ExtraBadge[];
  labels: Choices;
  onOpen: (mode: NoteMode) => void;
}

/** "Stati aggiunti:": one button per added status the order carries or may take now. */
export function ExtrasRow({ order, badges, labels, onOpen }: ExtrasRowProps) {
  const notes = order.extra_status_notes ?? {};
  if (badges.length === 0 && !order.deleted) return null;
  return (
    <div className="row wo-extras" role="group" aria-label="Stati aggiunti">
      <span className="text-muted">Stati aggiunti:</span>
      {badges.map((b) => {
        const label = choiceLabel(labels, b.code);
        return (
          <button
            key={b.code}
            type="button"
            className={
              b.set
                ? `badge badge--${badgeColour('extra', b.code) ?? 'grey'} wo-extra`
                : 'badge wo-extra wo-extra--unset'
            }
            disabled={!b.enabled}
            aria-pressed={b.set}
            title={
              b.set
                ? notes[b.code]?.note || 'Impostato: clic per nota o per togliere'
                : 'Clic per impostare con una nota'
            }
            onClick={() => onOpen({ kind: 'set', code: b.code })}
          >
            {b.set ? '✓' : '+'} {label}
          </button>
        );
      })}
      {order.deleted && (
        <span title={notes.DELETED?.note || undefined}>
          <StatusBadge family="extra" code="DELETED" label={choiceLabel(labels, 'DELETED')} />
        </span>
      )}
    </div>
  );
}

interface NoteDialogProps {
  order: SalesHeader;
  mode: NoteMode;
  labels: Choices;
  /** Runs the call; the dialog closes when it is over, whatever came of it. */
  onSend: (note: string, remove: boolean) => Promise<void>;
  onClose: () => void;
}

/** Setting, re-noting or taking off an added status of an order; and deleting it with a note. */
export function NoteDialog({ order, mode, labels, onSend, onClose }: NoteDialogProps) {
  const id = useId();
  const code = mode.kind === 'delete' ? 'DELETED' : mode.code;
  const isSet = mode.kind === 'set' && extrasOf(order).includes(code);
  const current = order.extra_status_notes?.[code];
  const [note, setNote] = useState(isSet ? (current?.note ?? '') : '');
  const [busy, setBusy] = useState(false);
  const label = choiceLabel(labels, code);
  const danger = mode.kind === 'delete' || code === 'CANCELLED';

  const send = async (remove: boolean) => {
    setBusy(true);
    try {
      await onSend(note, remove);
    } finally {
      onClose();
    }
  };

  const main = mode.kind === 'delete' ? 'Elimina' : isSet ? 'Aggiorna nota' : `Imposta ${label}`;
  return (
    <Dialog
      title={mode.kind === 'delete' ? 'Elimina ordine' : `Stato aggiunto: ${label}`}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn" disabled={busy} onClick={onClose}>
            Chiudi
          </button>
          {isSet && (
            <button
              type="button"
              className="btn btn--danger"
              disabled={busy}
              onClick={() => void send(true)}
            >
              Togli {label}
            </button>
          )}
          <button
            type="button"
            className={danger ? 'btn btn--danger' : 'btn btn--primary'}
            disabled={busy}
            onClick={() => void send(false)}
          >
            {main}
          </button>
        </>
      }
    >
      <div className="stack">
        {code === 'CANCELLED' && !isSet && (
          <p>
            Annullato congela l&apos;ordine (niente cambi di stato, righe, fatture, bolle o SAL)
            finché non lo togli.
          </p>
        )}
        {mode.kind === 'delete' && (
          <p>
            Eliminato toglie l&apos;ordine dagli elenchi (resta con &quot;eliminati&quot; e nel
            registro); si ripristina con il permesso di eliminazione.
          </p>
        )}
        <Field
          label="Nota"
          htmlFor={`${id}-note`}
          hint={
            isSet && current
              ? `Impostato da ${current.set_by ?? '—'} il ${formatDateTime(current.set_at)}`
              : undefined
          }
        >
          <MarkdownField
            id={`${id}-note`}
            value={note}
            rows={3}
            autoFocus
            onChange={setNote}
            placeholder="es. inviato via PEC al cliente, accettato con firma del…, motivo dell'annullamento"
          />
        </Field>
      </div>
    </Dialog>
  );
}
