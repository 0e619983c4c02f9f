import { useState } from 'react';
import { useAction, runner, type Runner } from '../core/action';
import { errorText } from '../core/api';
import { useTranslate } from '../core/lang';
import { useTick } from '../core/live';
import { useLoad } from '../core/load';
import { MessageLine } from '../core/MessageLine';
import { useSession } from '../core/session';
import { workorderApi, type WorkOrderChoices, type WorkOrderDetail } from './api';
import { DetailFacts, DetailHead, ExtraStatusRow, StockShortages } from './DetailHeader';
import { DetailTabs } from './DetailTabs';
import { DetailToolbar } from './DetailToolbar';
import { ExtraStatusDialog, type ExtraMode } from './ExtraStatusDialog';
import { extrasOf, isEditable } from './rules';

interface DetailProps {
  id: number;
  choices: WorkOrderChoices;
  /** Shows another work order (a parent or a follow-up). */
  onOpen: (id: number) => void;
  onFollowUp: (parent: WorkOrderDetail['workorder']) => void;
  /** Opens the requests tab on the request this work order came from. */
  onOpenRequest?: (number: string) => void;
  /** Something changed here: the list loads again. */
  onChanged: () => void;
}

export function WorkOrderDetailView({
  id,
  choices,
  onOpen,
  onFollowUp,
  onOpenRequest,
  onChanged,
}: DetailProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const [round, setRound] = useState(0);
  const [dialog, setDialog] = useState<ExtraMode | null>(null);
  const tick = useTick('workorder/workorders');
  const loaded = useLoad(`workorder/workorders/${id}#${round}.${tick}`, () =>
    workorderApi.detail(id),
  );
  const action = useAction(loaded.open);
  const detail = loaded.data;

  if (!detail) {
    return (
      <p className="text-muted">
        {loaded.error === undefined ? 'Caricamento…' : errorText(loaded.error)}
      </p>
    );
  }
  const wo = detail.workorder;
  const extras = extrasOf(wo);
  const reload = () => setRound((r) => r + 1);

  // What went through changes the list as well; a conflict reloads the detail only.
  const runHere = runner(action, reload);
  const run: Runner = (work, success, after) =>
    runHere(work, success, (reply) => {
      onChanged();
      after?.(reply);
    });

  const sendExtra = async (mode: ExtraMode, note: string, remove: boolean) => {
    if (mode.kind === 'delete') {
      await run(() => workorderApi.remove(wo.id, note), t('WorkOrder eliminato.'));
      return;
    }
    const text = remove
      ? t('Stato aggiunto tolto.')
      : mode.code === 'CANCELLED' && !extras.includes('CANCELLED')
        ? t('WorkOrder annullato.')
        : t('Stato aggiunto salvato.');
    await run(() => workorderApi.extraStatus(wo.id, wo.version, mode.code, note, remove), text);
  };

  return (
    <article className="card stack" aria-label={wo.number}>
      <DetailHead detail={detail} onOpen={onOpen} onOpenRequest={onOpenRequest} />
      <DetailFacts wo={wo} />
      <ExtraStatusRow
        detail={detail}
        choices={choices}
        onPick={(code) => setDialog({ kind: 'set', code })}
      />
      <StockShortages detail={detail} />
      <DetailToolbar
        detail={detail}
        run={run}
        onFollowUp={onFollowUp}
        onMessage={action.show}
        onReload={reload}
        onDelete={() => setDialog({ kind: 'delete' })}
      />
      <MessageLine message={action.message} />
      <DetailTabs
        detail={detail}
        choices={choices}
        editable={isEditable(wo, user)}
        run={run}
        onMessage={action.show}
        onReload={reload}
        onSaved={(text) => {
          action.show({ ok: true, text });
          reload();
          onChanged();
        }}
        onOpen={onOpen}
      />
      {dialog && (
        <ExtraStatusDialog
          workorder={wo}
          mode={dialog}
          onSend={(note, remove) => sendExtra(dialog, note, remove)}
          onClose={() => setDialog(null)}
        />
      )}
    </article>
  );
}
