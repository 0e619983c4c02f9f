import { useMemo, useState } from 'react';
import { errorText } from '../core/api';
import { Dialog } from '../core/Dialog';
import { useLoad } from '../core/load';
import { fetchPage, listPath, MAX_PAGE, type ListParams } from '../core/records/paging';
import { formatNumber } from '../core/format';
import { codeLabel, codeLabels, translate, useLang, useTranslate } from '../core/lang';
import { useTick } from '../core/live';
import { MessageLine, type Message } from '../core/MessageLine';
import { PaneHandle } from '../core/PaneHandle';
import { isMobileShell } from '../core/platform';
import { countText, MoreRows } from '../core/records/RecordList';
import { RecordToolbar } from '../core/records/RecordToolbar';
import { useDebounced } from '../core/records/useDebounced';
import { usePagedList } from '../core/records/usePagedList';
import { StatusBadge } from '../core/StatusBadge';
import { userCan, useSession } from '../core/session';
import type { WorkOrder, WorkOrderChoices, WorkOrderRow } from './api';
import { MultiChoice } from '../core/MultiChoice';
import { Board } from './Board';
import { activeFilters, extrasOf, listParams } from './rules';
import { WorkOrderDetailView } from './WorkOrderDetail';
import { WorkOrderForm } from './WorkOrderForm';
import { ChoiceOptions } from '../core/ChoiceOptions';

export interface WorkOrdersProps {
  choices: WorkOrderChoices;
  /** The search the tab opens with: a work-order number handed over by another tab. */
  initialQuery?: string;
  /** Opens the requests tab on a request number. */
  onOpenRequest?: (number: string) => void;
}

/** Cards the board asks for at most: two of the server's largest pages. */
const BOARD_LIMIT = 2000;

/** The board's cards, and whether the search found more than it shows. */
export interface BoardRows {
  rows: WorkOrderRow[];
  more: boolean;
}

async function boardRows(params: ListParams): Promise<BoardRows> {
  const first = await fetchPage<WorkOrderRow>(
    '/workorder/workorders',
    params,
    null,
    MAX_PAGE,
    false,
  );
  if (first.next === null) return { rows: first.rows, more: false };
  const second = await fetchPage<WorkOrderRow>(
    '/workorder/workorders',
    params,
    first.next,
    BOARD_LIMIT - MAX_PAGE,
    false,
  );
  return { rows: [...first.rows, ...second.rows], more: second.next !== null };
}

/** Said above a board that shows only the first cards the search found. */
export function boardCapText(): string {
  return translate(
    'Il tabellone mostra solo i primi {n} WorkOrder trovati: gli altri non compaiono. Restringi la ricerca o i filtri per vederli.',
    { n: formatNumber(BOARD_LIMIT) },
  );
}

/** The open create form: a new work order, or a follow-up of the given one. */
interface Creating {
  parent: WorkOrder | null;
  round: number;
}

export function ExtraBadges({ row }: { row: WorkOrderRow }) {
  const notes = row.extra_status_notes ?? {};
  return (
    <>
      {extrasOf(row).map((code) => (
        <span key={code} title={notes[code]?.note || undefined}>
          <StatusBadge family="extra" code={code} label={codeLabel('extra', code)} />
        </span>
      ))}
    </>
  );
}

function Row({
  row,
  selected,
  onPick,
}: {
  row: WorkOrderRow;
  selected: boolean;
  onPick: () => void;
}) {
  const line = [
    codeLabel('type', row.workorder_type),
    row.maintenance_type ? codeLabel('maint', row.maintenance_type) : '',
    row.asset_code ?? '',
    codeLabel('priority', row.priority),
    row.parent_number ? `follow-up di ${row.parent_number}` : '',
  ].filter((part) => part !== '' && part !== '—');
  return (
    <li>
      <button
        type="button"
        className={selected ? 'item-list__row is-selected' : 'item-list__row'}
        aria-current={selected ? 'true' : undefined}
        onClick={onPick}
      >
        <span className="item-list__head">
          <span className="mono">{row.number}</span>
          <span className="row wo-badges">
            <ExtraBadges row={row} />
            <StatusBadge
              family="workorder"
              code={row.status}
              label={codeLabel('status', row.status)}
            />
          </span>
        </span>
        <span>{row.title}</span>
        <span className="text-muted item-list__place">{line.join(' · ')}</span>
      </button>
    </li>
  );
}

type Mode = 'list' | 'board';

function ModeSwitch({ mode, onMode }: { mode: Mode; onMode: (mode: Mode) => void }) {
  const t = useTranslate();
  return (
    <div
      className="row"
      role="group"
      title={t('Elenco con scheda a lato oppure colonne per scadenza')}
    >
      {(
        [
          ['list', t('Elenco')],
          ['board', t('Colonne per scadenza')],
        ] as const
      ).map(([key, label]) => (
        <button
          key={key}
          type="button"
          className={mode === key ? 'btn btn--primary' : 'btn'}
          aria-pressed={mode === key}
          onClick={() => onMode(key)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

/** The list's own filters beside the search. */
function Filters(p: {
  choices: WorkOrderChoices;
  status: string[];
  onStatus: (value: string[]) => void;
  extra: string[];
  onExtra: (value: string[]) => void;
  type: string;
  onType: (value: string) => void;
  priority: string;
  onPriority: (value: string) => void;
}) {
  const t = useTranslate();
  const { choices } = p;
  const statuses = codeLabels('status', choices.statuses);
  const extras: Array<[string, string]> = [
    ['NONE', t('Senza stato aggiunto')],
    ...codeLabels('extra', choices.extra_statuses),
  ];
  return (
    <>
      <MultiChoice
        title={t('Stato')}
        emptyText={t('Stati: tutti tranne Completato')}
        options={statuses}
        value={p.status}
        onChange={p.onStatus}
      />
      <MultiChoice
        title={t('Stato aggiunto')}
        emptyText={t('Stato aggiunto: esclusi Annullato/Eliminato')}
        options={extras}
        value={p.extra}
        onChange={p.onExtra}
      />
      <select
        className="input"
        aria-label={t('Tipo')}
        value={p.type}
        onChange={(e) => p.onType(e.target.value)}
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
        value={p.priority}
        onChange={(e) => p.onPriority(e.target.value)}
      >
        <option value="">{t('Priorità')}</option>
        <ChoiceOptions choices={codeLabels('priority', choices.priorities)} />
      </select>
    </>
  );
}

/** The work orders found on the left; the chosen one, or the create form, on the right. */
export function WorkOrders({ choices, initialQuery = '', onOpenRequest }: WorkOrdersProps) {
  const t = useTranslate();
  const lang = useLang((s) => s.lang);
  const user = useSession((s) => s.user);
  const [search, setSearch] = useState(initialQuery);
  const [mode, setMode] = useState<Mode>('list');
  const [boardOpen, setBoardOpen] = useState<number | null>(null);
  const [status, setStatus] = useState<string[]>([]);
  const [extra, setExtra] = useState<string[]>([]);
  const [type, setType] = useState('');
  const [priority, setPriority] = useState('');
  const q = useDebounced(search.trim());
  const filter = useMemo(
    () => ({ q, status, extra_status: extra, workorder_type: type, priority }),
    [q, status, extra, type, priority],
  );
  const params = useMemo(() => listParams(filter), [filter]);
  // On the phone the filters fold behind one button that counts them.
  const folded = isMobileShell;
  const [unfolded, setUnfolded] = useState(false);
  const tick = useTick('workorder');
  const list = usePagedList<WorkOrderRow>('/workorder/workorders', params, tick, mode === 'list');
  const board = useLoad(
    mode === 'board' ? `${listPath('/workorder/workorders', params)}#board.${tick}` : null,
    () => boardRows(params),
  );
  const [selectedId, setSelectedId] = useState<number | null>(null);
  // A number handed over by another tab selects its work order once it is listed.
  const [wanted, setWanted] = useState(initialQuery || null);
  if (wanted !== null && !list.loading && list.rows.length > 0) {
    const found = list.rows.find((r) => r.number === wanted);
    setWanted(null);
    if (found) setSelectedId(found.id);
  }
  const [creating, setCreating] = useState<Creating | null>(null);
  const [message, setMessage] = useState<Message | null>(null);

  const create = (parent: WorkOrder | null) => {
    setMode('list');
    setBoardOpen(null);
    setMessage(null);
    setSelectedId(null);
    setCreating((c) => ({ parent, round: (c?.round ?? 0) + 1 }));
  };

  const loadedOnce = list.rows.length > 0 || !list.loading;
  const boardCount = board.data?.rows.length;
  return (
    <div className="stack">
      <RecordToolbar
        search={{
          value: search,
          onChange: setSearch,
          placeholder: t('Cerca numero, titolo, asset…'),
        }}
        filters={
          folded && !unfolded ? (
            <button type="button" className="btn" onClick={() => setUnfolded(true)}>
              {t('Filtri')} ({activeFilters(filter)})
            </button>
          ) : (
            <Filters
              choices={choices}
              status={status}
              onStatus={setStatus}
              extra={extra}
              onExtra={setExtra}
              type={type}
              onType={setType}
              priority={priority}
              onPriority={setPriority}
            />
          )
        }
        onRefresh={() => void (mode === 'list' ? list.reload() : board.reload())}
        extra={
          <>
            {mode === 'board' && (
              <span
                className="text-muted"
                role="status"
                title={t(
                  '{n} WorkOrder · scadenza = fine pianificata, altrimenti inizio pianificato',
                  {
                    n: boardCount ?? 0,
                  },
                )}
              >
                {boardCount === undefined
                  ? t('Caricamento…')
                  : `${formatNumber(boardCount)}${board.data?.more ? '+' : ''} WorkOrder`}
              </span>
            )}
            <ModeSwitch
              mode={mode}
              onMode={(key) => {
                if (key === 'board') setCreating(null);
                setMode(key);
              }}
            />
          </>
        }
        onNew={userCan(user, 'workorder.workorder.create') ? () => create(null) : undefined}
        newTitle={t('Nuovo WorkOrder')}
      />
      <MessageLine message={message} />
      {(mode === 'list' ? list.error : board.error) !== undefined && (
        <MessageLine
          message={{ ok: false, text: errorText(mode === 'list' ? list.error : board.error) }}
        />
      )}
      {mode === 'board' ? (
        <>
          {board.data?.more && <MessageLine message={{ ok: false, text: boardCapText() }} />}
          <Board
            key={lang}
            rows={board.data?.rows ?? []}
            choices={choices}
            onOpen={setBoardOpen}
            onMoved={() => void board.reload()}
            onMessage={setMessage}
          />
          {boardOpen !== null && (
            <Dialog title="WorkOrder" width={1100} onClose={() => setBoardOpen(null)}>
              <WorkOrderDetailView
                key={boardOpen}
                id={boardOpen}
                choices={choices}
                onOpen={setBoardOpen}
                onOpenRequest={onOpenRequest}
                onFollowUp={(parent) => create(parent)}
                onChanged={() => void board.reload()}
              />
            </Dialog>
          )}
        </>
      ) : (
        <div className="split">
          <aside className="split__pane" aria-label={t('Elenco WorkOrder')}>
            <p className="record-list__count text-muted" role="status">
              {loadedOnce
                ? list.hasMore
                  ? `${countText(list.rows.length, list.total, true, list.totalExact)} · WorkOrder`
                  : `${formatNumber(list.total ?? list.rows.length)} WorkOrder`
                : t('Caricamento…')}
            </p>
            {loadedOnce && list.rows.length === 0 ? (
              <p className="text-muted">{t('Nessun WorkOrder.')}</p>
            ) : (
              <ul className="item-list" aria-label="WorkOrder">
                {list.rows.map((row) => (
                  <Row
                    key={row.id}
                    row={row}
                    selected={row.id === selectedId}
                    onPick={() => {
                      setCreating(null);
                      setSelectedId(row.id);
                    }}
                  />
                ))}
              </ul>
            )}
            <MoreRows list={list} />
          </aside>
          <PaneHandle paneId="wo-workorders" />
          <section className="split__detail stack">
            {creating ? (
              <WorkOrderForm
                key={creating.round}
                parent={creating.parent}
                choices={choices}
                onCreated={(wo) => {
                  setCreating(null);
                  setSelectedId(wo.id);
                  setMessage({ ok: true, text: t('WorkOrder {n} creato.', { n: wo.number }) });
                  void list.reload();
                }}
                onCancel={() => setCreating(null)}
              />
            ) : selectedId !== null ? (
              <WorkOrderDetailView
                key={selectedId}
                id={selectedId}
                choices={choices}
                onOpen={(id) => setSelectedId(id)}
                onOpenRequest={onOpenRequest}
                onFollowUp={(parent) => create(parent)}
                onChanged={() => void list.reload()}
              />
            ) : (
              <p className="text-muted">{t('Seleziona un WorkOrder o creane uno nuovo.')}</p>
            )}
          </section>
        </div>
      )}
    </div>
  );
}
