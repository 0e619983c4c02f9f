import { useMemo, useState } from 'react';
import { useAction } from '../core/action';
import { errorText } from '../core/api';
import { exportXlsx } from '../core/files/transfer';
import { formatNumber } from '../core/format';
import { useTick } from '../core/live';
import { useLoad } from '../core/load';
import { MessageLine, type Message } from '../core/MessageLine';
import { PaneHandle } from '../core/PaneHandle';
import { useTranslate } from '../core/lang';
import { countText, MoreRows } from '../core/records/RecordList';
import { RecordToolbar } from '../core/records/RecordToolbar';
import { useDebounced } from '../core/records/useDebounced';
import { usePagedList } from '../core/records/usePagedList';
import { userCan, useSession } from '../core/session';
import { warehouseApi, type Item } from './api';
import { ItemDetail } from './ItemDetail';
import { ItemForm } from './ItemForm';
import { itemSheet, placeLine } from './items';
import type { TabProps } from './api';
import './warehouse.css';

/** The open form: a new item, or the item edited. */
interface Editing {
  item: Item | null;
  /** Every opening starts afresh. */
  round: number;
}

function ItemRow({
  item,
  selected,
  onPick,
}: {
  item: Item;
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
          <span className="mono">{item.internal_code || '—'}</span>
          <span className={item.needs_reorder ? 'item-list__stock is-low' : 'item-list__stock'}>
            {formatNumber(item.total_stock)}
            {item.um_symbol ? ` ${item.um_symbol}` : ''}
          </span>
        </span>
        <span className={item.is_active ? undefined : 'is-inactive'}>{item.name}</span>
        <span className="text-muted item-list__place">{placeLine(item)}</span>
      </button>
    </li>
  );
}

/** The catalogue: the items found on the left, the chosen one (or a form) on the right. */
export function Items({ choices }: TabProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const canCreate = userCan(user, 'warehouse.item.create');
  const [search, setSearch] = useState('');
  const [warehouseId, setWarehouseId] = useState('');
  const [categoryId, setCategoryId] = useState('');
  const [belowReorder, setBelowReorder] = useState(false);
  const q = useDebounced(search.trim());
  const params = useMemo(
    () => ({
      q,
      warehouse_id: warehouseId,
      category_id: categoryId,
      below_reorder: belowReorder ? 'true' : null,
    }),
    [q, warehouseId, categoryId, belowReorder],
  );
  const tick = useTick('warehouse/items');
  const list = usePagedList<Item>('/warehouse/items', params, tick);
  // Warehouses, categories and units load again on refresh and after every change here.
  const [lookupRound, setLookupRound] = useState(0);
  const warehouses = useLoad(`warehouse/warehouses#${lookupRound}`, () =>
    warehouseApi.warehouses(),
  );
  const categories = useLoad(`warehouse/categories#${lookupRound}`, warehouseApi.categories);
  const units = useLoad(`asset/ums#${lookupRound}`, warehouseApi.units);

  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [detailRound, setDetailRound] = useState(0);
  const action = useAction(list.open);
  const { message, show: setMessage } = action;
  const say = (next: Message | null) => list.open() && setMessage(next);

  const reloadAll = () => {
    void list.reload();
    setLookupRound((r) => r + 1);
  };
  const open = (item: Item | null) => {
    setMessage(null);
    setEditing((e) => ({ item, round: (e?.round ?? 0) + 1 }));
  };

  const saved = (item: Item) => {
    const created = editing?.item === null;
    setEditing(null);
    setSelectedId(item.id);
    setDetailRound((r) => r + 1);
    say(created ? { ok: true, text: `Articolo ${item.name} creato.` } : null);
    reloadAll();
  };

  const exportRows = () =>
    action.run(async () => {
      await exportXlsx('articoli', [itemSheet(await list.all())]);
      return null;
    });

  const filterSelect = (
    label: string,
    value: string,
    onChange: (value: string) => void,
    all: string,
    options: ReadonlyArray<{ id: number; label: string }>,
  ) => (
    <select
      className="input"
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    >
      <option value="">{all}</option>
      {options.map((o) => (
        <option key={o.id} value={String(o.id)}>
          {o.label}
        </option>
      ))}
    </select>
  );

  const loadedOnce = list.rows.length > 0 || !list.loading;
  return (
    <div className="split">
      <aside className="split__pane" aria-label={t('Elenco articoli')}>
        <RecordToolbar
          search={{
            value: search,
            onChange: setSearch,
            placeholder: 'Cerca nome, codice, part number…',
          }}
          onRefresh={reloadAll}
          onExport={() => void exportRows()}
          importer={[
            ...(canCreate ? [{ kind: 'items', label: 'articoli', onImported: reloadAll }] : []),
            ...(userCan(user, 'warehouse.movement.create')
              ? [{ kind: 'stock', label: 'giacenze iniziali', onImported: reloadAll }]
              : []),
          ]}
          onNew={canCreate ? () => open(null) : undefined}
          newTitle="Nuovo articolo"
        />
        <div className="row toolbar">
          {filterSelect(
            t('Magazzino'),
            warehouseId,
            setWarehouseId,
            t('Tutti i magazzini'),
            (warehouses.data ?? []).map((w) => ({ id: w.id, label: w.name })),
          )}
          {filterSelect(
            t('Categoria'),
            categoryId,
            setCategoryId,
            t('Tutte le categorie'),
            (categories.data ?? []).map((c) => ({ id: c.id, label: c.name })),
          )}
          <label className="row check">
            <input
              type="checkbox"
              checked={belowReorder}
              onChange={(e) => setBelowReorder(e.target.checked)}
            />
            {t('solo sotto riordino')}
          </label>
        </div>
        {list.error !== undefined && (
          <MessageLine message={{ ok: false, text: errorText(list.error) }} />
        )}
        <p className="record-list__count text-muted" role="status">
          {loadedOnce
            ? countText(list.rows.length, list.total, list.hasMore, list.totalExact)
            : t('Caricamento…')}
        </p>
        {loadedOnce && list.rows.length === 0 ? (
          <p className="text-muted">{t('Nessun articolo.')}</p>
        ) : (
          <ul className="item-list" aria-label={t('Articoli')}>
            {list.rows.map((item) => (
              <ItemRow
                key={item.id}
                item={item}
                selected={item.id === selectedId}
                onPick={() => {
                  setEditing(null);
                  setSelectedId(item.id);
                }}
              />
            ))}
          </ul>
        )}
        <MoreRows list={list} />
      </aside>
      <PaneHandle paneId="wh-items" />
      <section className="split__detail stack">
        <MessageLine message={message} />
        {editing ? (
          <ItemForm
            // Every opening starts afresh, and so does the form once the warehouses are there.
            key={`${editing.round}-${warehouses.data !== undefined}`}
            item={editing.item}
            choices={choices}
            warehouses={warehouses.data ?? null}
            categories={categories.data ?? []}
            units={units.data ?? []}
            onSaved={saved}
            onConflict={(text) => {
              // The form closes; the detail shows the item as it is now.
              setEditing(null);
              say({ ok: false, text });
              setDetailRound((r) => r + 1);
              reloadAll();
            }}
            onCancel={() => setEditing(null)}
          />
        ) : selectedId !== null ? (
          <ItemDetail
            key={selectedId}
            itemId={selectedId}
            round={detailRound}
            choices={choices}
            onEdit={(item) => open(item)}
            onChanged={reloadAll}
            onDeleted={() => {
              setSelectedId(null);
              say({ ok: true, text: 'Eliminato.' });
              reloadAll();
            }}
          />
        ) : (
          <p className="text-muted">{t('Seleziona un articolo o creane uno nuovo.')}</p>
        )}
      </section>
    </div>
  );
}
