// The tabs of the work-order detail, from one table: its own and those later modules add, placed by
// rank.
import type { Runner } from '../core/action';
import { useState, type ReactNode } from 'react';
import { DataTable } from '../core/DataTable';
import { DocumentsPanel } from '../core/documents/DocumentsPanel';
import { formatDateTime } from '../core/format';
import { HistoryPanel } from '../core/history/HistoryPanel';
import { codeLabel, useTranslate } from '../core/lang';
import type { Message } from '../core/MessageLine';
import { StatusBadge } from '../core/StatusBadge';
import { userCan, useSession } from '../core/session';
import type { FollowUp, WorkOrderChoices, WorkOrderDetail } from './api';
import { workOrderTabs } from './contributions';
import { DataForm } from './DataForm';
import { LinesTab } from './Lines';
import { tabCounts } from './rules';

function FollowUps({ detail, onOpen }: { detail: WorkOrderDetail; onOpen: (id: number) => void }) {
  const t = useTranslate();
  return (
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
}

interface DetailTab {
  /** Tabs of later modules read "x:" and their id. */
  id: string;
  rank: number;
  label: string;
  /** The tab's content; each kind of content is one stable component, so nothing restarts. */
  content: () => ReactNode;
}

interface DetailTabsProps {
  detail: WorkOrderDetail;
  choices: WorkOrderChoices;
  editable: boolean;
  run: Runner;
  onMessage: (message: Message) => void;
  /** The detail loads again. */
  onReload: () => void;
  /** The data form saved: the outcome, and the detail and the list load again. */
  onSaved: (text: string) => void;
  onOpen: (id: number) => void;
}

export function DetailTabs(p: DetailTabsProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const [tab, setTab] = useState('data');
  // Each showing of the data tab takes the record afresh; reloads meanwhile leave the form alone.
  const [dataRound, setDataRound] = useState(0);
  const [kept] = useState(() => new Map<string, unknown>());
  const { detail } = p;
  const wo = detail.workorder;
  const counts = tabCounts(detail);
  const lines = (which: 'buy' | 'produce') => () => (
    <LinesTab
      key={which}
      tab={which}
      detail={detail}
      editable={p.editable}
      run={p.run}
      onMessage={p.onMessage}
      onChanged={p.onReload}
      onDone={p.onSaved}
    />
  );

  const own: DetailTab[] = [
    {
      id: 'data',
      rank: 0,
      label: t('Dati'),
      content: () => (
        <DataForm
          key={dataRound}
          detail={detail}
          choices={p.choices}
          editable={p.editable}
          run={p.run}
          onDone={p.onSaved}
          onConflict={p.onReload}
        />
      ),
    },
    {
      id: 'buy',
      rank: 1,
      label: `${codeLabel('tab', 'buy')} (${counts.buy})`,
      content: lines('buy'),
    },
    {
      id: 'produce',
      rank: 2,
      label: `${codeLabel('tab', 'produce')} (${counts.produce})`,
      content: lines('produce'),
    },
    {
      id: 'followups',
      rank: 100,
      label: `${t('Follow-up')} (${detail.followups.length})`,
      content: () => <FollowUps detail={detail} onOpen={p.onOpen} />,
    },
    {
      id: 'documents',
      rank: 200,
      label: t('Documenti'),
      content: () => <DocumentsPanel entityType="workorder" entityId={wo.id} />,
    },
    {
      id: 'history',
      rank: 210,
      label: t('Storia'),
      content: () => <HistoryPanel app="workorder" model="WorkOrder" id={wo.id} />,
    },
  ];
  const added: DetailTab[] = workOrderTabs()
    .filter((x) => x.permission.some((code) => userCan(user, code)))
    .map(({ id, rank, label, view: View }) => ({
      id: `x:${id}`,
      rank,
      label: t(label),
      content: () => <View key={id} workorder={wo} onMessage={p.onMessage} kept={kept} />,
    }));
  // A stable sort: at equal rank the detail's own tab comes first.
  const tabs = [...own, ...added].sort((a, b) => a.rank - b.rank);
  const current = tabs.find((x) => x.id === tab);

  return (
    <>
      <div className="tabs" role="tablist">
        {tabs.map(({ id, label }) => (
          <button
            key={id}
            type="button"
            role="tab"
            className="tabs__tab"
            aria-selected={tab === id}
            onClick={() => {
              if (id === 'data' && tab !== 'data') setDataRound((r) => r + 1);
              setTab(id);
            }}
          >
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel" aria-label={current?.label ?? ''}>
        {current?.content()}
      </div>
    </>
  );
}
