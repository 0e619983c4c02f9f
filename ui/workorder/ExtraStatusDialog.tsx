import { AddedStatusDialog } from '../core/AddedStatusDialog';
import { codeLabel, useTranslate } from '../core/lang';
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
  const deleting = mode.kind === 'delete';
  const code = deleting ? 'DELETED' : mode.code;
  const isSet = !deleting && extrasOf(workorder).includes(code);
  const label = codeLabel('extra', code);
  const warning = deleting
    ? t(
        'Eliminato toglie il WorkOrder dagli elenchi (resta con "eliminati" e nel registro); si ripristina con il permesso di eliminazione.',
      )
    : code === 'CANCELLED' && !isSet
      ? t(
          'Annullato congela il WorkOrder (niente cambi di stato né modifiche) finché non lo togli.',
        )
      : undefined;
  return (
    <AddedStatusDialog
      title={deleting ? t('Elimina WorkOrder') : t('Stato aggiunto: {label}', { label })}
      label={label}
      deleting={deleting}
      isSet={isSet}
      current={workorder.extra_status_notes?.[code]}
      warning={warning}
      danger={deleting || code === 'CANCELLED'}
      placeholder={t('es. motivo del blocco, vettore e data di spedizione…')}
      closeLabel={t('Annulla')}
      t={t}
      onSend={onSend}
      onClose={onClose}
    />
  );
}
