import { confirmDialog } from '../core/ask';
import { useMemo, useState } from 'react';
import { useAction, runner } from '../core/action';
import { errorText } from '../core/api';
import { formatDateTime } from '../core/format';
import { HistoryPanel } from '../core/history/HistoryPanel';
import { codeLabel, codeLabels, useTranslate } from '../core/lang';
import { useTick } from '../core/live';
import { useLoad } from '../core/load';
import { MessageLine, type Message } from '../core/MessageLine';
import { PaneHandle } from '../core/PaneHandle';
import { listPath } from '../core/records/paging';
import { RecordToolbar } from '../core/records/RecordToolbar';
import { useDebounced } from '../core/records/useDebounced';
import { StatusBadge } from '../core/StatusBadge';
import { userCan, useSession } from '../core/session';
import type { WorkOrderChoices } from '../workorder/api';
import { maintenanceApi, type WorkRequest } from './api';
import { MultiChoice } from '../core/MultiChoice';
import { DecisionDialog, RequestDialog } from './RequestDialogs';
import { ChoiceOptions } from '../core/ChoiceOptions';

interface RequestsProps {
  choices: WorkOrderChoices;
  /** A request number handed over by a work order: searched and selected, every status listed. */
  initialNumber?: string;
  /** Opens the work-order tab on a work-order number. */
  onOpenWorkOrder: (number: string) => void;
}

const PRIORITY_CLASS: Readonly<Record<string, string>> = {
  HIGH: 'text-warning',
  URGENT: 'text-error',
};

const REQUEST_STATUSES: ReadonlyArray<readonly [string, string]> = [
  ['OPEN', 'Aperta'],
  ['CONVERTED', 'Trasformata in WorkOrder'],
  ['REJECTED', 'Rifiutata'],
];

export function requestParams(f: {
  q: string;
  status: readonly string[];
  workorder_type: string;
  priority: string;
  mine: boolean;
}) {
  return {
    q: f.q,
    status: f.status.length ? f.status.join(',') : null,
    workorder_type: f.workorder_type,
    priority: f.priority,
    mine: f.mine ? 'true' : null,
  };
}

type DialogState =
  | { kind: 'edit'; request: WorkRequest | null }
  | { kind: 'decide'; request: WorkRequest; mode: 'convert' | 'reject' };

function RequestRow({
  r,
  selected,
  onPick,
}: {
  r: WorkRequest;
  selected: boolean;
  onPick: () => void;
}) {
  return (
    <li>
      <button
        type="button"
        className={selected ? 'item-list__row is-selected' : 'item-list__row'}
        aria-current={selected ? 'true' : undefined}
        onClick={onPick}
      >
        <span className="item-list__head">
          <span className="mono">{r.number}</span>
          <StatusBadge
            family="workorder"
            code={r.status}
            label={codeLabel('reqstatus', r.status)}
          />
        </span>
        <span>{r.title}</span>
        <span className="text-muted item-list__place">
          {[
            codeLabel('type', r.workorder_type),
            codeLabel('priority', r.priority),
            r.asset_functional_location || r.asset_code || '',
            r.requested_by_name || r.requester_name || '',
          ]
            .filter(Boolean)
            .join(' · ')}
        </span>
      </button>
    </li>
  );
}

/** "Richieste": the work requests on the left, the chosen one on the right. */
export function Requests({ choices, initialNumber, onOpenWorkOrder }: RequestsProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const can = (code: string) => userCan(user, code);
  const [search, setSearch] = useState(initialNumber ?? '');
  const [status, setStatus] = useState<string[]>(initialNumber ? [] : ['OPEN']);
  const [type, setType] = useState('');
  const [priority, setPriority] = useState('');
  const [mine, setMine] = useState(false);
  const [round, setRound] = useState(0);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [wanted, setWanted] = useState(initialNumber ?? null);
  const [dialog, setDialog] = useState<DialogState | null>(null);
  // The work order just made from a request, one click away beside the message.
  const [made, setMade] = useState<string | null>(null);
  const q = useDebounced(search.trim());
  const params = useMemo(
    () => requestParams({ q, status, workorder_type: type, priority, mine }),
    [q, status, type, priority, mine],
  );
  const tick = useTick('workorder');
  const list = useLoad(`${listPath('/workorder/requests', params)}#${round}.${tick}`, () =>
    maintenanceApi.requests(params),
  );
  const rows = list.data ?? [];
  // The number handed over picks its request once it is listed.
  if (wanted !== null && selectedId === null && list.data) {
    const found = list.data.find((r) => r.number === wanted);
    setWanted(null);
    if (found) setSelectedId(found.id);
  }
  const selected = rows.find((r) => r.id === selectedId) ?? null;
  const reload = () => setRound((r) => r + 1);
  const action = useAction(list.open);
  const run = runner(action, reload);
  const say = (m: Message | null) => {
    setMade(null);
    action.show(m);
  };

  const act = (work: () => Promise<unknown>, text: string, after?: () => void) => {
    setMade(null);
    return run(work, text, after);
  };

  const statuses = codeLabels('reqstatus', choices.request_statuses ?? REQUEST_STATUSES);

  return (
    <div className="stack">
      <RecordToolbar
        search={{
          value: search,
          onChange: setSearch,
          placeholder: t('Cerca numero, titolo, asset, richiedente…'),
        }}
        filters={
          <>
            <MultiChoice
              title={t('Stato')}
              emptyText={t('Tutti gli stati')}
              options={statuses}
              value={status}
              onChange={setStatus}
            />
            <select
              className="input"
              aria-label={t('Tipo')}
              value={type}
              onChange={(e) => setType(e.target.value)}
            >
              <option value="">{t('Tutti i tipi')}</option>
              {choices.workorder_types.map(([code, label]) => (
                <option key={code} value={code}>
                  {codeLabel('type', code, label)}
                </option>
              ))}
            </select>
            <select
              className="input"
              aria-label={t('Priorità')}
              value={priority}
              onChange={(e) => setPriority(e.target.value)}
            >
              <option value="">{t('Priorità')}</option>
              <ChoiceOptions choices={codeLabels('priority', choices.priorities)} />
            </select>
            <label className="check">
              <input type="checkbox" checked={mine} onChange={(e) => setMine(e.target.checked)} />
              {t('solo le mie')}
            </label>
          </>
        }
        onRefresh={reload}
        extra={
          <span className="text-muted" role="status">
            {list.data ? t('{n} richieste', { n: rows.length }) : 'Caricamento…'}
          </span>
        }
        onNew={
          can('workorder.request.create')
            ? () => setDialog({ kind: 'edit', request: null })
            : undefined
        }
        newLabel={t('Nuova richiesta')}
      />
      {made && can('workorder.workorder.read') ? (
        <div className="row">
          <MessageLine message={action.message} />
          <button type="button" className="btn btn--compact" onClick={() => onOpenWorkOrder(made)}>
            {t('Apri il WorkOrder {n}', { n: made })}
          </button>
        </div>
      ) : (
        <MessageLine message={action.message} />
      )}
      {list.error !== undefined && (
        <MessageLine message={{ ok: false, text: errorText(list.error) }} />
      )}
      <div className="split">
        <aside className="split__pane" aria-label={t('Richieste')}>
          {list.data && rows.length === 0 ? (
            <p className="text-muted">{t('Nessuna richiesta.')}</p>
          ) : (
            <ul className="item-list" aria-label={t('Richieste')}>
              {rows.map((r) => (
                <RequestRow
                  key={r.id}
                  r={r}
                  selected={r.id === selectedId}
                  onPick={() => setSelectedId(r.id)}
                />
              ))}
            </ul>
          )}
        </aside>
        <PaneHandle paneId="wo-requests" />
        <section className="split__detail stack">
          {selected ? (
            <RequestDetail
              request={selected}
              onOpenWorkOrder={onOpenWorkOrder}
              onConvert={() => setDialog({ kind: 'decide', request: selected, mode: 'convert' })}
              onReject={() => setDialog({ kind: 'decide', request: selected, mode: 'reject' })}
              onEdit={() => setDialog({ kind: 'edit', request: selected })}
              onReopen={() =>
                void act(() => maintenanceApi.reopenRequest(selected.id), t('Richiesta riaperta.'))
              }
              onDelete={async () => {
                const ok = await confirmDialog({
                  title: t('Eliminare la richiesta {n}?', { n: selected.number }),
                  confirmLabel: t('Elimina'),
                  danger: true,
                });
                if (!ok) return;
                void act(
                  () => maintenanceApi.deleteRequest(selected.id),
                  t('Richiesta eliminata.'),
                  () => setSelectedId(null),
                );
              }}
            />
          ) : (
            <p className="text-muted">
              {t(
                "Seleziona una richiesta oppure creane una nuova: indica la functional location, il titolo, la descrizione dell'intervento e la priorità. Un supervisore la trasformerà in WorkOrder.",
              )}
            </p>
          )}
        </section>
      </div>
      {dialog?.kind === 'edit' && (
        <RequestDialog
          request={dialog.request}
          choices={choices}
          onClose={() => setDialog(null)}
          onDone={(saved, text) => {
            setDialog(null);
            setSelectedId(saved.id);
            say({ ok: true, text });
            reload();
          }}
        />
      )}
      {dialog?.kind === 'decide' && (
        <DecisionDialog
          request={dialog.request}
          mode={dialog.mode}
          choices={choices}
          onClose={() => setDialog(null)}
          onDone={(text, workorder) => {
            setDialog(null);
            say({ ok: true, text });
            setMade(workorder ?? null);
            reload();
          }}
        />
      )}
    </div>
  );
}

interface RequestDetailProps {
  request: WorkRequest;
  onOpenWorkOrder: (number: string) => void;
  onConvert: () => void;
  onReject: () => void;
  onEdit: () => void;
  onReopen: () => void;
  onDelete: () => void;
}

function RequestDetail({
  request: r,
  onOpenWorkOrder,
  onConvert,
  onReject,
  onEdit,
  onReopen,
  onDelete,
}: RequestDetailProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const can = (code: string) => userCan(user, code);
  const open = r.status === 'OPEN';
  const facts: Array<[string, React.ReactNode, string?]> = [
    [t('Tipo'), codeLabel('type', r.workorder_type)],
    [t('Priorità'), codeLabel('priority', r.priority), PRIORITY_CLASS[r.priority]],
    ['Asset', r.asset_description || '—'],
    ['Functional location', r.asset_functional_location || r.asset_code || '—'],
    [
      t('Richiedente'),
      <>
        {r.requested_by_name || r.requester_name || '—'}
        <div className="text-muted">
          {t('inserita da')} {r.created_by_username || '—'} · {formatDateTime(r.created_at)}
        </div>
      </>,
    ],
  ];
  return (
    <article className="card stack" aria-label={r.number}>
      <div className="mono text-muted">{r.number}</div>
      <h2 className="row wo-title">
        {r.title}
        <StatusBadge family="workorder" code={r.status} label={codeLabel('reqstatus', r.status)} />
      </h2>
      <dl className="facts wo-facts">
        {facts.map(([label, value, cls]) => (
          <div key={label}>
            <dt className="text-muted">{label}</dt>
            <dd className={cls}>{value}</dd>
          </div>
        ))}
      </dl>
      <p className="wo-detail-text">{r.description || t('Nessuna descrizione.')}</p>
      {!open && (
        <div className="box" role="note">
          {r.status === 'CONVERTED' ? (
            <>
              {t('Trasformata in WorkOrder')}{' '}
              <button
                type="button"
                className="link mono"
                title={t('Apri il WorkOrder')}
                onClick={() => {
                  if (r.workorder_number && can('workorder.workorder.read')) {
                    onOpenWorkOrder(r.workorder_number);
                  }
                }}
              >
                {r.workorder_number}
              </button>{' '}
              {r.workorder_status && (
                <StatusBadge
                  family="workorder"
                  code={r.workorder_status}
                  label={codeLabel('status', r.workorder_status)}
                />
              )}
            </>
          ) : (
            <strong>{t('Rifiutata')}</strong>
          )}
          {` · ${r.decided_by_username || '—'} · ${formatDateTime(r.decided_at)}`}
          {r.decision_notes && <div className="wo-detail-text">{r.decision_notes}</div>}
        </div>
      )}
      <div className="row toolbar">
        {can('workorder.request.approve') && open && (
          <>
            <button type="button" className="btn btn--primary" onClick={onConvert}>
              {t('Trasforma in WorkOrder')}
            </button>
            <button type="button" className="btn btn--danger" onClick={onReject}>
              {t('Rifiuta')}
            </button>
          </>
        )}
        {can('workorder.request.approve') && r.status === 'REJECTED' && (
          <button type="button" className="btn" onClick={onReopen}>
            {t('Riapri')}
          </button>
        )}
        {can('workorder.request.update') && open && (
          <button type="button" className="btn" onClick={onEdit}>
            {t('Modifica')}
          </button>
        )}
        {can('workorder.request.delete') && open && (
          <button type="button" className="btn btn--danger" onClick={onDelete}>
            {t('Elimina')}
          </button>
        )}
      </div>
      {can('audit.log.read') && (
        <HistoryPanel key={r.version} app="workorder" model="WorkOrderRequest" id={r.id} />
      )}
    </article>
  );
}
