// The action bar of the work-order detail: the server's transitions, restore and follow-up, the
// buttons later modules add, the printouts and the deletion.
import type { Runner } from '../core/action';
import { useTranslate } from '../core/lang';
import type { Message } from '../core/MessageLine';
import { recordPdf } from '../core/printing/pdf';
import { ArchiveButton, PdfButton, PrintButton } from '../core/printing/PrintButtons';
import { userCan, useSession } from '../core/session';
import { workorderApi, type WorkOrder, type WorkOrderDetail } from './api';
import { workOrderActions } from './contributions';
import { extrasOf, isFrozen, transitionLabel } from './rules';

function transitionStyle(code: string): string {
  if (code === 'COMPLETED') return 'btn btn--success';
  if (code === 'CANCELLED') return 'btn btn--danger';
  return 'btn btn--primary';
}

interface DetailToolbarProps {
  detail: WorkOrderDetail;
  run: Runner;
  onFollowUp: (parent: WorkOrder) => void;
  onMessage: (message: Message) => void;
  /** A contributed button changed the work order: the detail loads again. */
  onReload: () => void;
  onDelete: () => void;
}

export function DetailToolbar({
  detail,
  run,
  onFollowUp,
  onMessage,
  onReload,
  onDelete,
}: DetailToolbarProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const can = (code: string) => userCan(user, code);
  const wo = detail.workorder;
  const frozen = isFrozen(wo);
  const deleted = extrasOf(wo).includes('DELETED');
  return (
    <div className="row toolbar">
      {can('workorder.workorder.update') &&
        detail.allowed_transitions.map((code) => {
          const label = transitionLabel(code);
          return (
            <button
              key={code}
              type="button"
              className={transitionStyle(code)}
              onClick={() =>
                void run(() => workorderApi.transition(wo.id, code), `${label}: ${t('fatto.')}`)
              }
            >
              {label}
            </button>
          );
        })}
      {deleted && can('workorder.workorder.delete') && (
        <button
          type="button"
          className="btn"
          onClick={() => void run(() => workorderApi.restore(wo.id), t('WorkOrder ripristinato.'))}
        >
          {t('Ripristina')}
        </button>
      )}
      {!frozen && can('workorder.workorder.create') && (
        <button type="button" className="btn" onClick={() => onFollowUp(wo)}>
          {t('Nuovo follow-up')}
        </button>
      )}
      {!frozen &&
        workOrderActions().map(({ id: key, view: Action }) => (
          <Action key={key} workorder={wo} onMessage={onMessage} onChanged={onReload} />
        ))}
      <PdfButton kind="workorder" id={wo.id} fileName={`${wo.number}.pdf`} onMessage={onMessage} />
      <ArchiveButton kind="workorder" id={wo.id} onMessage={onMessage} />
      <PrintButton
        fetchPdf={() => recordPdf('workorder', wo.id)}
        title={wo.number}
        sourceApp="workorder"
        sourceRef={wo.number}
        onMessage={onMessage}
      />
      {can('workorder.workorder.delete') && detail.allowed_extra_statuses.includes('DELETED') && (
        <button type="button" className="btn btn--danger" onClick={onDelete}>
          {t('Elimina')}
        </button>
      )}
    </div>
  );
}
