import { useState } from 'react';
import { ApiError, errorText } from '../core/api';
import { badgeColour } from '../core/badges';
import { DataTable } from '../core/DataTable';
import { DocumentsPanel } from '../core/documents/DocumentsPanel';
import { formatDateTime, formatMoney, formatNumber } from '../core/format';
import { HistoryPanel } from '../core/history/HistoryPanel';
import { codeLabel, useTranslate } from '../core/lang';
import { useTick } from '../core/live';
import { useLoad } from '../core/load';
import { MessageLine, type Message } from '../core/MessageLine';
import { recordPdf } from '../core/printing/pdf';
import { ArchiveButton, PdfButton, PrintButton } from '../core/printing/PrintButtons';
import { StatusBadge } from '../core/StatusBadge';
import { userCan, useSession } from '../core/session';
import {
  workorderApi,
  type FollowUp,
  type Run,
  type WorkOrderChoices,
  type WorkOrderDetail,
} from './api';
import { workOrderActions, workOrderTabs } from './contributions';
import { DataForm } from './DataForm';
import { ExtraStatusDialog, type ExtraMode } from './ExtraStatusDialog';
import { LinesTab } from './Lines';
import { ReportsTab } from './Reports';
import { extraBadges, extrasOf, isEditable, isFrozen, tabCounts, transitionLabel } from './rules';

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

/** Tabs of later modules read "x:" and their id. */
type Tab =
  'data' | 'buy' | 'produce' | 'followups' | 'reports' | 'documents' | 'history' | `x:${string}`;

const PRIORITY_CLASS: Readonly<Record<string, string>> = {
  LOW: 'text-ok',
  HIGH: 'text-warning',
  URGENT: 'text-error',
};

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
  const can = (code: string) => userCan(user, code);
  const [round, setRound] = useState(0);
  const [message, setMessage] = useState<Message | null>(null);
  const [tab, setTab] = useState<Tab>('data');
  // Each showing of the data tab takes the record afresh; reloads meanwhile leave the form alone.
  const [dataRound, setDataRound] = useState(0);
  const [dialog, setDialog] = useState<ExtraMode | null>(null);
  const tick = useTick('workorder/workorders');
  const loaded = useLoad(`workorder/workorders/${id}#${round}.${tick}`, () =>
    workorderApi.detail(id),
  );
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
  const frozen = isFrozen(wo);
  const editable = isEditable(wo, user);
  const deleted = extras.includes('DELETED');
  const counts = tabCounts(detail);

  const run: Run = async (action, success) => {
    try {
      await action();
    } catch (failure) {
      if (!loaded.open()) return false;
      setMessage({ ok: false, text: errorText(failure) });
      if (failure instanceof ApiError && failure.status === 409) setRound((r) => r + 1);
      return false;
    }
    if (!loaded.open()) return true;
    setMessage({ ok: true, text: success });
    setRound((r) => r + 1);
    onChanged();
    return true;
  };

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

  const badges = extraBadges(
    detail,
    choices.extra_statuses.map(([code]) => code),
    user,
  );
  const priorityClass = PRIORITY_CLASS[wo.priority];
  const profit = Number(detail.total_profit);

  const followups = (
    <DataTable<FollowUp>
      columns={[
        {
          key: 'number',
          label: t('Numero'),
          cell: (f) => (
            <button type="button" className="link mono" onClick={() => onOpen(f.id)}>
              {f.number}
            </button>
          ),
        },
        { key: 'title', label: t('Titolo'), cell: (f) => f.title },
        {
          key: 'status',
          label: t('Stato'),
          cell: (f) => (
            <StatusBadge family="workorder" code={f.status} label={codeLabel('status', f.status)} />
          ),
        },
        { key: 'date', label: t('Richiesta'), cell: (f) => formatDateTime(f.request_date) },
      ]}
      rows={detail.followups}
      rowKey={(f) => f.id}
      empty={t('Nessun follow-up.')}
    />
  );

  const tabs: Array<[Tab, string]> = [
    ['data', t('Dati')],
    ['buy', `${codeLabel('tab', 'buy')} (${counts.buy})`],
    ['produce', `${codeLabel('tab', 'produce')} (${counts.produce})`],
    ...workOrderTabs()
      .filter((x) => x.permission.some(can))
      .map((x): [Tab, string] => [`x:${x.id}`, t(x.label)]),
    ['followups', `${t('Follow-up')} (${detail.followups.length})`],
    ...(can('workorder.report.read') ? [['reports', t('Rapporti firmati')] as [Tab, string]] : []),
    ['documents', t('Documenti')],
    ['history', t('Storia')],
  ];
  const tabLabel = tabs.find(([k]) => k === tab)?.[1] ?? '';

  return (
    <article className="card stack" aria-label={wo.number}>
      <div className="asset-head">
        <div className="item-head__main">
          <div className="mono text-muted">
            {wo.number}
            {typeof wo.parent_workorder_id === 'number' && (
              <>
                {' · follow-up di '}
                <button
                  type="button"
                  className="link mono"
                  title={t("WorkOrder d'origine")}
                  onClick={() => onOpen(wo.parent_workorder_id as number)}
                >
                  {wo.parent_number}
                </button>
              </>
            )}
            {wo.request_number && (
              <>
                {` · ${t("Richiesta d'origine")} `}
                {onOpenRequest && can('workorder.request.read') ? (
                  <button
                    type="button"
                    className="link mono"
                    onClick={() => onOpenRequest(wo.request_number as string)}
                  >
                    {wo.request_number}
                  </button>
                ) : (
                  wo.request_number
                )}
              </>
            )}
            {wo.schedule_name && ` · ${t('da programmazione {n}', { n: wo.schedule_name })}`}
          </div>
          <h2 className="asset-head__code row wo-title">
            {wo.title}
            <StatusBadge
              family="workorder"
              code={wo.status}
              label={codeLabel('status', wo.status)}
            />
            {extras.map((code) => (
              <span key={code} title={wo.extra_status_notes?.[code]?.note || undefined}>
                <StatusBadge family="extra" code={code} label={codeLabel('extra', code)} />
              </span>
            ))}
          </h2>
        </div>
        <dl className="wo-totals">
          <div>
            <dt>{t('Costo')}</dt>
            <dd>{formatMoney(detail.total_cost)}</dd>
          </div>
          <div>
            <dt>{t('Vendita')}</dt>
            <dd>{formatMoney(detail.total_selling_price)}</dd>
          </div>
          <div>
            <dt>{t('Margine')}</dt>
            <dd className={profit < 0 ? 'text-error' : 'text-ok'}>
              {formatMoney(detail.total_profit)}
            </dd>
          </div>
        </dl>
      </div>
      <dl className="facts wo-facts">
        <div>
          <dt className="text-muted">{t('Tipo')}</dt>
          <dd>
            {codeLabel('type', wo.workorder_type)}
            {wo.maintenance_type && ` · ${codeLabel('maint', wo.maintenance_type)}`}
          </dd>
        </div>
        <div>
          <dt className="text-muted">{t('Priorità')}</dt>
          <dd className={priorityClass}>{codeLabel('priority', wo.priority)}</dd>
        </div>
        <div>
          <dt className="text-muted">Asset</dt>
          <dd>{wo.asset_code ? `${wo.asset_code} ${wo.asset_description ?? ''}`.trim() : '—'}</dd>
        </div>
        <div>
          <dt className="text-muted">Functional location</dt>
          <dd className="mono">{wo.asset_functional_location || '—'}</dd>
        </div>
        <div>
          <dt className="text-muted">WBS</dt>
          <dd className="mono">{wo.wbs_code || '—'}</dd>
        </div>
        <div>
          <dt className="text-muted">{t('Centro di costo')}</dt>
          <dd className="mono">{wo.asset_cost_centre_code || '—'}</dd>
        </div>
      </dl>
      <div className="row wo-extras" aria-label={t('Stati aggiunti')}>
        <span className="text-muted">{t('Stati aggiunti')}</span>
        {badges.map((b) => {
          const label = codeLabel('extra', b.code);
          const note = wo.extra_status_notes?.[b.code]?.note;
          return (
            <button
              key={b.code}
              type="button"
              className={
                b.set
                  ? `badge badge--${badgeColour('extra', b.code) ?? 'grey'} wo-extra`
                  : 'badge wo-extra wo-extra--unset'
              }
              disabled={!b.clickable}
              aria-pressed={b.set}
              title={
                b.set
                  ? note || t('Impostato: clic per nota o per togliere')
                  : t('Clic per impostare con una nota')
              }
              onClick={() => setDialog({ kind: 'set', code: b.code })}
            >
              {b.set ? '✓' : '+'} {label}
            </button>
          );
        })}
        {deleted && (
          <StatusBadge family="extra" code="DELETED" label={codeLabel('extra', 'DELETED')} />
        )}
      </div>
      {detail.stock_shortages.length > 0 && (
        <p className="box box--warning" role="note">
          {t('Giacenza insufficiente')}:{' '}
          {detail.stock_shortages
            .map(
              (s) => `${s.item_internal_code} ${s.item_name} (mancano ${formatNumber(s.missing)})`,
            )
            .join(' · ')}
          .{' '}
          {t(
            "Alla chiusura dell'esecuzione il residuo richiesto viene scaricato dal magazzino: ordina il materiale con la richiesta d'acquisto o riduci la quantità richiesta.",
          )}
        </p>
      )}
      <div className="row toolbar">
        {can('workorder.workorder.update') &&
          detail.allowed_transitions.map((code) => {
            const label = transitionLabel(code);
            const style =
              code === 'COMPLETED'
                ? 'btn btn--success'
                : code === 'CANCELLED'
                  ? 'btn btn--danger'
                  : 'btn btn--primary';
            return (
              <button
                key={code}
                type="button"
                className={style}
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
            onClick={() =>
              void run(() => workorderApi.restore(wo.id), t('WorkOrder ripristinato.'))
            }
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
            <Action
              key={key}
              workorder={wo}
              onMessage={setMessage}
              onChanged={() => setRound((r) => r + 1)}
            />
          ))}
        <PdfButton
          kind="workorder"
          id={wo.id}
          fileName={`${wo.number}.pdf`}
          onMessage={setMessage}
        />
        <ArchiveButton kind="workorder" id={wo.id} onMessage={setMessage} />
        <PrintButton
          fetchPdf={() => recordPdf('workorder', wo.id)}
          title={wo.number}
          sourceApp="workorder"
          sourceRef={wo.number}
          onMessage={setMessage}
        />
        {can('workorder.workorder.delete') && detail.allowed_extra_statuses.includes('DELETED') && (
          <button
            type="button"
            className="btn btn--danger"
            onClick={() => setDialog({ kind: 'delete' })}
          >
            {t('Elimina')}
          </button>
        )}
      </div>
      <MessageLine message={message} />
      <div className="tabs" role="tablist">
        {tabs.map(([key, label]) => (
          <button
            key={key}
            type="button"
            role="tab"
            className="tabs__tab"
            aria-selected={tab === key}
            onClick={() => {
              if (key === 'data' && tab !== 'data') setDataRound((r) => r + 1);
              setTab(key);
            }}
          >
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel" aria-label={tabLabel}>
        {tab === 'data' && (
          <DataForm
            key={dataRound}
            detail={detail}
            choices={choices}
            editable={editable}
            run={run}
            onDone={(text) => {
              setMessage({ ok: true, text });
              setRound((r) => r + 1);
              onChanged();
            }}
            onConflict={() => setRound((r) => r + 1)}
          />
        )}
        {(tab === 'buy' || tab === 'produce') && (
          <LinesTab
            key={tab}
            tab={tab}
            detail={detail}
            editable={editable}
            run={run}
            onMessage={setMessage}
            onChanged={() => setRound((r) => r + 1)}
          />
        )}
        {workOrderTabs().map(
          ({ id: key, view: View }) =>
            tab === `x:${key}` && <View key={key} workorder={wo} onMessage={setMessage} />,
        )}
        {tab === 'followups' && followups}
        {tab === 'reports' && <ReportsTab workorder={wo} />}
        {tab === 'documents' && <DocumentsPanel entityType="workorder" entityId={wo.id} />}
        {tab === 'history' && <HistoryPanel app="workorder" model="WorkOrder" id={wo.id} />}
      </div>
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
