import { useId, useState } from 'react';
import { Dialog } from '../core/Dialog';
import { Field } from '../core/Field';
import { formatDateTime } from '../core/format';
import { codeLabel, useTranslate } from '../core/lang';
import { MarkdownField } from '../core/markdown/MarkdownField';
import type { WorkOrder } from './api';
import { extrasOf } from './rules';

export type ExtraMode = { kind: 'set'; code: string } | { kind: 'delete' };

interface ExtraStatusDialogProps {
  workorder: WorkOrder;
  mode: ExtraMode;
  /** Runs the call; the dialog closes when it is over, whatever came of it. */
  onSend: (note: string, remove: boolean) => Promise<void>;
  onClose: () => void;
}

/** Setting, re-noting or taking off an added status; and deleting with a note. */
export function ExtraStatusDialog({ workorder, mode, onSend, onClose }: ExtraStatusDialogProps) {
  const t = useTranslate();
  const id = useId();
  const code = mode.kind === 'delete' ? 'DELETED' : mode.code;
  const isSet = mode.kind === 'set' && extrasOf(workorder).includes(code);
  const current = workorder.extra_status_notes?.[code];
  const [note, setNote] = useState(isSet ? (current?.note ?? '') : '');
  const [busy, setBusy] = useState(false);
  const label = codeLabel('extra', code);
  const danger = mode.kind === 'delete' || code === 'CANCELLED';

  const send = async (remove: boolean) => {
    setBusy(true);
    try {
      await onSend(note, remove);
    } finally {
      onClose();
    }
  };

  const main =
    mode.kind === 'delete'
      ? t('Elimina')
      : isSet
        ? t('Aggiorna nota')
        : t('Imposta {s}', { s: label });
  return (
    <Dialog
      title={
        mode.kind === 'delete' ? t('Elimina WorkOrder') : t('Stato aggiunto: {label}', { label })
      }
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn" disabled={busy} onClick={onClose}>
            {t('Annulla')}
          </button>
          {isSet && (
            <button type="button" className="btn" disabled={busy} onClick={() => void send(true)}>
              {t('Togli {s}', { s: label })}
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
            {t(
              'Annullato congela il WorkOrder (niente cambi di stato né modifiche) finché non lo togli.',
            )}
          </p>
        )}
        {mode.kind === 'delete' && (
          <p>
            {t(
              'Eliminato toglie il WorkOrder dagli elenchi (resta con "eliminati" e nel registro); si ripristina con il permesso di eliminazione.',
            )}
          </p>
        )}
        <Field
          label={t('Nota')}
          htmlFor={`${id}-note`}
          hint={
            isSet && current
              ? t('Impostato da {u} il {d}', {
                  u: current.set_by ?? '—',
                  d: formatDateTime(current.set_at),
                })
              : undefined
          }
        >
          <MarkdownField
            id={`${id}-note`}
            value={note}
            onChange={setNote}
            placeholder={t('es. motivo del blocco, vettore e data di spedizione…')}
          />
        </Field>
      </div>
    </Dialog>
  );
}
