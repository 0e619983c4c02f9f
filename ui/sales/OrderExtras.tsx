import { AddedStatusDialog } from '../core/AddedStatusDialog';
import { badgeColour } from '../core/badges';
import { choiceLabel, type Choices } from '../core/business-documents/kind';
import { useTranslate } from '../core/lang';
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
  const t = useTranslate();
  const notes = order.extra_status_notes ?? {};
  if (badges.length === 0 && !order.deleted) return null;
  return (
    <div className="row wo-extras" role="group" aria-label={t('Stati aggiunti')}>
      <span className="text-muted">{t('Stati aggiunti:')}</span>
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
                ? notes[b.code]?.note || t('Impostato: clic per nota o per togliere')
                : t('Clic per impostare con una nota')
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
  onSend: (note: string, remove: boolean) => Promise<void>;
  onClose: () => void;
}

/** An order's added status with its note; and deleting the order with a note. */
export function NoteDialog({ order, mode, labels, onSend, onClose }: NoteDialogProps) {
  const t = useTranslate();
  const deleting = mode.kind === 'delete';
  const code = deleting ? 'DELETED' : mode.code;
  const isSet = !deleting && extrasOf(order).includes(code);
  const label = choiceLabel(labels, code);
  const warning = deleting
    ? t(
        'Eliminato toglie l\'ordine dagli elenchi (resta con "eliminati" e nel registro); si ripristina con il permesso di eliminazione.',
      )
    : code === 'CANCELLED' && !isSet
      ? t(
          "Annullato congela l'ordine (niente cambi di stato, righe, fatture, bolle o SAL) finché non lo togli.",
        )
      : undefined;
  return (
    <AddedStatusDialog
      title={deleting ? t('Elimina ordine') : t('Stato aggiunto: {s}', { s: label })}
      label={label}
      deleting={deleting}
      isSet={isSet}
      current={order.extra_status_notes?.[code]}
      warning={warning}
      danger={deleting || code === 'CANCELLED'}
      placeholder={t(
        "es. inviato via PEC al cliente, accettato con firma del…, motivo dell'annullamento",
      )}
      closeLabel={t('Chiudi')}
      removeDanger
      onSend={onSend}
      onClose={onClose}
    />
  );
}
