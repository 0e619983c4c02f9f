import { askText, confirmDialog } from '../core/ask';
import { useMemo, useState, type DragEvent } from 'react';
import { ArrowLeft, ArrowRight, Pencil, Trash2, X } from 'lucide-react';
import { errorText, ApiError } from '../core/api';
import { formatDate } from '../core/format';
import { codeLabel, translate, useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import type { Message } from '../core/MessageLine';
import { StatusBadge } from '../core/StatusBadge';
import {
  boardApi,
  workorderApi,
  type BoardLayout,
  type WorkOrderChoices,
  type WorkOrderRow,
} from './api';
import {
  column,
  columnSubtitle,
  columnTitle,
  columnTone,
  dueOf,
  hasOwnFilters,
  initialColumns,
  moveDates,
  place,
  readColumns,
  type BoardColumn,
} from './board';
import { ColumnDialog } from './ColumnDialog';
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

type Editing = { index: number | null; column: BoardColumn };

/** "Colonne per scadenza": the work orders of the list as cards in columns by due date. */
export function Board({ rows, choices, onOpen, onMoved, onMessage }: BoardProps) {
  const t = useTranslate();
  const [today] = useState(() => new Date());
  const [columns, setColumns] = useState<BoardColumn[]>(initialColumns);
  const [chosen, setChosen] = useState<BoardLayout | null>(null);
  const [changed, setChanged] = useState(false);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [round, setRound] = useState(0);
  const [target, setTarget] = useState<number | null>(null);
  const [started, setStarted] = useState(false);
  const layouts = useLoad(`workorder/board-layouts#${round}`, boardApi.layouts);
  const saved = layouts.data ?? [];

  // The default layout opens with the board, once.
  if (!started && layouts.data) {
    setStarted(true);
    const initial = layouts.data.find((l) => l.is_default);
    const cols = initial ? readColumns(initial.columns) : null;
    if (initial && cols) {
      setChosen(initial);
      setColumns(cols);
    }
  }
  if (!started && layouts.error !== undefined) {
    setStarted(true);
    onMessage({ ok: false, text: errorText(layouts.error) });
  }

  const placement = useMemo(() => place(columns, rows, today), [columns, rows, today]);

  const edit = (next: BoardColumn[]) => {
    setColumns(next);
    setChanged(true);
  };

  const choose = (id: string) => {
    if (id === '') {
      setChosen(null);
      setColumns(initialColumns());
      setChanged(false);
      return;
    }
    const layout = saved.find((l) => String(l.id) === id);
    if (!layout) return;
    const cols = readColumns(layout.columns);
    setChosen(layout);
    if (cols) {
      setColumns(cols);
      setChanged(false);
    } else {
      setColumns(initialColumns());
      setChanged(true);
      onMessage({
        ok: false,
        text: t('Il layout salvato non è leggibile: ripristinate le colonne iniziali.'),
      });
    }
  };

  const call = async (work: () => Promise<BoardLayout | null>, success: (l: string) => string) => {
    try {
      const layout = await work();
      if (!layouts.open()) return;
      if (layout) {
        setChosen(layout);
        setChanged(false);
        onMessage({ ok: true, text: success(layout.name) });
      }
    } catch (failure) {
      if (!layouts.open()) return;
      onMessage({ ok: false, text: errorText(failure) });
      if (!(failure instanceof ApiError && failure.status === 409)) return;
    }
    setRound((r) => r + 1);
  };

  const saveAs = async () => {
    const name = await askText({
      title: t('Salva layout come…'),
      label: t('Nome del layout'),
      initial: chosen?.name ?? '',
      confirmLabel: t('Salva'),
      required: true,
    });
    if (name === null) return;
    void call(
      () =>
        boardApi.createLayout({
          name: name.trim(),
          columns,
          is_default: saved.length === 0,
        }),
      (n) => t('Layout "{n}" salvato.', { n }),
    );
  };

  const save = () => {
    if (!chosen) return void saveAs();
    void call(
      () =>
        boardApi.updateLayout(chosen.id, {
          version: chosen.version,
          name: chosen.name,
          columns,
          is_default: chosen.is_default,
        }),
      (n) => t('Layout "{n}" salvato.', { n }),
    );
  };

  const makeDefault = () => {
    if (!chosen) return;
    void call(
      () => boardApi.makeDefault(chosen.id),
      (n) => t('"{n}" è il layout predefinito.', { n }),
    );
  };

  const removeLayout = async () => {
    if (!chosen) return;
    const ok = await confirmDialog({
      title: t('Eliminare il layout "{n}"?', { n: chosen.name }),
      confirmLabel: t('Elimina'),
      danger: true,
    });
    if (!ok) return;
    void call(async () => {
      await boardApi.deleteLayout(chosen.id);
      setChosen(null);
      setChanged(true);
      onMessage({ ok: true, text: t('Layout eliminato.') });
      return null;
    }, String);
  };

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
          title={
            chosen ? t('Salva le modifiche nel layout corrente') : t('Salva come nuovo layout')
          }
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
        <button
          type="button"
          className="btn"
          onClick={() =>
            setEditing({
              index: null,
              column: column({ kind: 'rel', unit: 'week', from: 0, to: 0 }),
            })
          }
        >
          {t('Aggiungi colonna')}
        </button>
        {changed && <span className="text-warning">{t('modifiche non salvate')}</span>}
      </div>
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
          {columns.map((col, i) => {
            const cards = placement.cards[i] ?? [];
            const tone = columnTone(col);
            const title = columnTitle(col);
            return (
              <section
                key={col.id}
                className={target === i ? 'board-col is-target' : 'board-col'}
                aria-label={title}
                onDragOver={(e) => {
                  e.preventDefault();
                  e.dataTransfer.dropEffect = 'move';
                  setTarget(i);
                }}
                onDragLeave={() => setTarget((x) => (x === i ? null : x))}
                onDrop={drop(i)}
              >
                <header
                  className={tone ? `board-col__head board-col__head--${tone}` : 'board-col__head'}
                >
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
                      onClick={() => {
                        const next = [...columns];
                        [next[i - 1], next[i]] = [next[i]!, next[i - 1]!];
                        edit(next);
                      }}
                    >
                      <ArrowLeft size={14} />
                    </button>
                    <button
                      type="button"
                      className="btn btn--icon"
                      title={t('Sposta a destra')}
                      aria-label={t('Sposta a destra')}
                      disabled={i === columns.length - 1}
                      onClick={() => {
                        const next = [...columns];
                        [next[i], next[i + 1]] = [next[i + 1]!, next[i]!];
                        edit(next);
                      }}
                    >
                      <ArrowRight size={14} />
                    </button>
                    <button
                      type="button"
                      className="btn btn--icon"
                      title={t('Modifica colonna')}
                      aria-label={t('Modifica colonna')}
                      onClick={() => setEditing({ index: i, column: col })}
                    >
                      <Pencil size={14} />
                    </button>
                    <button
                      type="button"
                      className="btn btn--icon"
                      title={t('Rimuovi colonna')}
                      aria-label={t('Rimuovi colonna')}
                      onClick={() => edit(columns.filter((_, j) => j !== i))}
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
          })}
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
