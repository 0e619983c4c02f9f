import { useMemo, useState, type Dispatch, type DragEvent, type SetStateAction } from 'react';
import { ArrowLeft, ArrowRight, Pencil, Trash2, X } from 'lucide-react';
import { errorText } from '../core/api';
import { formatDate } from '../core/format';
import { codeLabel, translate, useTranslate } from '../core/lang';
import type { Message } from '../core/MessageLine';
import { StatusBadge } from '../core/StatusBadge';
import { boardApi, workorderApi, type WorkOrderChoices, type WorkOrderRow } from './api';
import {
  column,
  columnSubtitle,
  columnTitle,
  columnTone,
  dueOf,
  hasOwnFilters,
  moveDates,
  place,
  type BoardColumn,
} from './board';
import { ColumnDialog } from './ColumnDialog';
import { useBoardLayouts } from './useBoardLayouts';
import './workorder.css';

interface BoardProps {
  rows: readonly WorkOrderRow[];
  choices: WorkOrderChoices;
  onOpen: (id: number) => void;
  /** A card moved: the list loads again. */
  onMoved: () => void;
  onMessage: (message: Message) => void;
}

/**
 * A card dropped on a column: the work order's planned dates move so that its due date falls in
 * the column. The server applies the work order's own rules (a frozen or completed one refuses)
 * and checks the version read just before, so a card moved from a stale board is refused too.
 */
export async function moveCard(row: WorkOrderRow, col: BoardColumn, today: Date): Promise<Message> {
  const dates = moveDates(row, col, today);
  if (!dates) {
    return {
      ok: false,
      text: translate(
        'Nessuno spostamento: il WorkOrder è già in «{c}» o la colonna non ha date.',
        {
          c: columnTitle(col),
        },
      ),
    };
  }
  const { workorder } = await workorderApi.detail(row.id);
  await boardApi.boardMove(row.id, { version: workorder.version, ...dates });
  return {
    ok: true,
    text: translate('WorkOrder {n} spostato in «{c}».', { n: row.number, c: columnTitle(col) }),
  };
}

const PRIORITY_CLASS: Readonly<Record<string, string>> = {
  HIGH: 'board-card__priority--high',
  URGENT: 'board-card__priority--urgent',
};

function Card({ row, onOpen }: { row: WorkOrderRow; onOpen: () => void }) {
  const t = useTranslate();
  const due = dueOf(row);
  const place = row.asset_functional_location || row.asset_code || '—';
  return (
    <button
      type="button"
      className="board-card"
      draggable
      onDragStart={(e) => {
        e.dataTransfer.setData('text/plain', String(row.id));
        e.dataTransfer.effectAllowed = 'move';
      }}
      onClick={onOpen}
    >
      <span className="board-card__head">
        <span className="mono">{row.number}</span>
        <StatusBadge family="workorder" code={row.status} label={codeLabel('status', row.status)} />
      </span>
      <span className="board-card__title">{row.title}</span>
      <span className="text-muted board-card__place" title={place}>
        {place}
      </span>
      <span className="text-muted">
        {codeLabel('type', row.workorder_type)}
        {row.maintenance_type && ` · ${codeLabel('maint', row.maintenance_type)}`}
      </span>
      <span className={PRIORITY_CLASS[row.priority]}>{codeLabel('priority', row.priority)}</span>
      {due && (
        <span>
          {formatDate(due.date)}
          {due.fromStart && ` (${t('inizio')})`}
        </span>
      )}
      {(row.extra_statuses ?? []).length > 0 && (
        <span className="row wo-badges">
          {(row.extra_statuses ?? []).map((code) => (
            <StatusBadge key={code} family="extra" code={code} label={codeLabel('extra', code)} />
          ))}
        </span>
      )}
    </button>
  );
}

/** The layout chosen and what is done with it; adding a column. */
function LayoutToolbar({
  layouts,
  onAddColumn,
}: {
  layouts: ReturnType<typeof useBoardLayouts>;
  onAddColumn: () => void;
}) {
  const t = useTranslate();
  const { saved, chosen, changed, choose, save, saveAs, makeDefault, removeLayout } = layouts;
  return (
    <div className="row toolbar board-toolbar">
      <select
        className="input"
        aria-label={t('Layout')}
        value={chosen ? String(chosen.id) : ''}
        onChange={(e) => choose(e.target.value)}
      >
        <option value="">{t('— colonne iniziali —')}</option>
        {saved.map((l) => (
          <option key={l.id} value={l.id}>
            {l.name}
            {l.is_default ? ' ★' : ''}
          </option>
        ))}
      </select>
      <button
        type="button"
        className="btn"
        disabled={chosen !== null && !changed}
        title={chosen ? t('Salva le modifiche nel layout corrente') : t('Salva come nuovo layout')}
        onClick={save}
      >
        {t('Salva')}
      </button>
      <button type="button" className="btn" title={t('Salva come nuovo layout')} onClick={saveAs}>
        {t('Salva come…')}
      </button>
      {chosen && !chosen.is_default && (
        <button
          type="button"
          className="btn"
          title={t("Carica questo layout all'apertura")}
          onClick={makeDefault}
        >
          {t('Predefinito')}
        </button>
      )}
      {chosen && (
        <button
          type="button"
          className="btn btn--icon"
          title={t('Elimina il layout')}
          aria-label={t('Elimina il layout')}
          onClick={removeLayout}
        >
          <Trash2 size={16} />
        </button>
      )}
      <button type="button" className="btn" onClick={onAddColumn}>
        {t('Aggiungi colonna')}
      </button>
      {changed && <span className="text-warning">{t('modifiche non salvate')}</span>}
    </div>
  );
}

/** One column: its head with its tools, and its cards; a card dropped on it moves there. */
function ColumnView({
  col,
  i,
  count,
  cards,
  today,
  target,
  setTarget,
  onDrop,
  onMove,
  onEdit,
  onRemove,
  onOpen,
}: {
  col: BoardColumn;
  i: number;
  /** How many columns the board has. */
  count: number;
  cards: readonly WorkOrderRow[];
  today: Date;
  target: number | null;
  setTarget: Dispatch<SetStateAction<number | null>>;
  onDrop: (e: DragEvent) => void;
  /** Swaps the column with its neighbour on that side. */
  onMove: (side: -1 | 1) => void;
  onEdit: () => void;
  onRemove: () => void;
  onOpen: (id: number) => void;
}) {
  const t = useTranslate();
  const tone = columnTone(col);
  const title = columnTitle(col);
  return (
    <section
      className={target === i ? 'board-col is-target' : 'board-col'}
      aria-label={title}
      onDragOver={(e) => {
        e.preventDefault();
        e.dataTransfer.dropEffect = 'move';
        setTarget(i);
      }}
      onDragLeave={() => setTarget((x) => (x === i ? null : x))}
      onDrop={onDrop}
    >
      <header className={tone ? `board-col__head board-col__head--${tone}` : 'board-col__head'}>
        <h3 className="board-col__title">{title}</h3>
        <div className="text-muted board-col__sub">
          {columnSubtitle(col, today)}
          <span>
            {' '}
            ({cards.length})
            {hasOwnFilters(col) && (
              <>
                {' · '}
                <span title={t('La colonna ha filtri propri')}>{t('filtri')}</span>
              </>
            )}
          </span>
        </div>
        <div className="row board-col__tools">
          <button
            type="button"
            className="btn btn--icon"
            title={t('Sposta a sinistra')}
            aria-label={t('Sposta a sinistra')}
            disabled={i === 0}
            onClick={() => onMove(-1)}
          >
            <ArrowLeft size={14} />
          </button>
          <button
            type="button"
            className="btn btn--icon"
            title={t('Sposta a destra')}
            aria-label={t('Sposta a destra')}
            disabled={i === count - 1}
            onClick={() => onMove(1)}
          >
            <ArrowRight size={14} />
          </button>
          <button
            type="button"
            className="btn btn--icon"
            title={t('Modifica colonna')}
            aria-label={t('Modifica colonna')}
            onClick={onEdit}
          >
            <Pencil size={14} />
          </button>
          <button
            type="button"
            className="btn btn--icon"
            title={t('Rimuovi colonna')}
            aria-label={t('Rimuovi colonna')}
            onClick={onRemove}
          >
            <X size={14} />
          </button>
        </div>
      </header>
      {cards.length === 0 ? (
        <p className="text-muted">—</p>
      ) : (
        <ul className="board-col__cards">
          {cards.map((row) => (
            <li key={row.id}>
              <Card row={row} onOpen={() => onOpen(row.id)} />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

type Editing = { index: number | null; column: BoardColumn };

/** "Colonne per scadenza": the work orders of the list as cards in columns by due date. */
export function Board({ rows, choices, onOpen, onMoved, onMessage }: BoardProps) {
  const t = useTranslate();
  const [today] = useState(() => new Date());
  const [editing, setEditing] = useState<Editing | null>(null);
  const [target, setTarget] = useState<number | null>(null);
  const layouts = useBoardLayouts(onMessage);
  const { columns, edit } = layouts;
  const placement = useMemo(() => place(columns, rows, today), [columns, rows, today]);

  const drop = (index: number) => (e: DragEvent) => {
    e.preventDefault();
    setTarget(null);
    const id = Number(e.dataTransfer.getData('text/plain'));
    const row = rows.find((r) => r.id === id);
    const col = columns[index];
    if (!row || !col) return;
    void moveCard(row, col, today).then(
      (outcome) => {
        onMessage(outcome);
        if (outcome.ok) onMoved();
      },
      (failure: unknown) => {
        onMessage({ ok: false, text: errorText(failure) });
        onMoved();
      },
    );
  };

  return (
    <div className="stack">
      <LayoutToolbar
        layouts={layouts}
        onAddColumn={() =>
          setEditing({
            index: null,
            column: column({ kind: 'rel', unit: 'week', from: 0, to: 0 }),
          })
        }
      />
      {placement.unplaced > 0 && (
        <p className="text-warning" role="status">
          {t(
            'Nelle colonne {shown} dei {total} WorkOrder trovati: {n} non rientrano in nessuna colonna (senza data o fuori dai periodi). Aggiungi una colonna (es. "Senza data" o "Tutti") per vederli.',
            {
              shown: rows.length - placement.unplaced,
              total: rows.length,
              n: placement.unplaced,
            },
          )}
        </p>
      )}
      {columns.length === 0 ? (
        <p className="text-muted">{t('Nessuna colonna: aggiungine una.')}</p>
      ) : (
        <div className="board">
          {columns.map((col, i) => (
            <ColumnView
              key={col.id}
              col={col}
              i={i}
              count={columns.length}
              cards={placement.cards[i] ?? []}
              today={today}
              target={target}
              setTarget={setTarget}
              onDrop={drop(i)}
              onMove={(side) => {
                const next = [...columns];
                [next[i], next[i + side]] = [next[i + side]!, next[i]!];
                edit(next);
              }}
              onEdit={() => setEditing({ index: i, column: col })}
              onRemove={() => edit(columns.filter((_, j) => j !== i))}
              onOpen={onOpen}
            />
          ))}
        </div>
      )}
      {editing && (
        <ColumnDialog
          initial={editing.column}
          isNew={editing.index === null}
          choices={choices}
          onCancel={() => setEditing(null)}
          onDone={(col) => {
            const index = editing.index;
            edit(
              index === null ? [...columns, col] : columns.map((c, j) => (j === index ? col : c)),
            );
            setEditing(null);
          }}
        />
      )}
    </div>
  );
}
