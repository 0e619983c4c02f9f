import { useMemo, useState } from 'react';
import { errorText } from '../core/api';
import { DataTable, type Column } from '../core/DataTable';
import { formatMoney, formatNumber } from '../core/format';
import { useTick } from '../core/live';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MessageLine, type Message } from '../core/MessageLine';
import { listPath } from '../core/records/paging';
import { RecordToolbar } from '../core/records/RecordToolbar';
import { useDebounced } from '../core/records/useDebounced';
import { userCan, useSession } from '../core/session';
import { warehouseApi, type StockRow } from './api';
import { MovementDialog, type MovementPreset } from './MovementDialog';
import type { TabProps } from './api';

const COLUMNS: readonly Column<StockRow>[] = [
  { key: 'warehouse', label: 'Magazzino', cell: (r) => r.warehouse_name },
  {
    key: 'location',
    label: 'Ubicazione',
    cell: (r) => <span className="mono">{r.coordinates}</span>,
  },
  {
    key: 'code',
    label: 'Codice',
    cell: (r) => <span className="mono">{r.item_internal_code}</span>,
  },
  { key: 'item', label: 'Articolo', cell: (r) => r.item_name },
  { key: 'quantity', label: 'Quantità', numeric: true, cell: (r) => formatNumber(r.quantity) },
  { key: 'cost', label: 'Costo', numeric: true, cell: (r) => formatMoney(r.unit_cost) },
  { key: 'value', label: 'Valore', numeric: true, cell: (r) => formatMoney(r.value) },
  { key: 'lot', label: 'Lotto', cell: (r) => r.lot_number ?? '' },
  {
    key: 'flags',
    label: '',
    cell: (r) => (
      <>
        {r.is_default && <span className="badge badge--teal">predefinita</span>}
        {!r.is_active && <span className="badge badge--grey">inattiva</span>}
      </>
    ),
  },
];

/** The sum of the listed rows' values: what the footer shows. */
export function stockTotal(rows: readonly StockRow[]): number {
  return rows.reduce((sum, r) => sum + (Number(r.value) || 0), 0);
}

/** Where every item lies and how much of it: by warehouse, searched, positive rows at first. */
export function StockView({ choices }: TabProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const canMove = userCan(user, 'warehouse.movement.create');
  const [warehouseId, setWarehouseId] = useState('');
  const [search, setSearch] = useState('');
  const [positive, setPositive] = useState(true);
  const [round, setRound] = useState(0);
  const [message, setMessage] = useState<Message | null>(null);
  const [moving, setMoving] = useState<MovementPreset | null>(null);
  const q = useDebounced(search.trim());
  const params = useMemo(
    () => ({ warehouse_id: warehouseId, q, only_positive: positive ? 'true' : null }),
    [warehouseId, q, positive],
  );
  const tick = useTick('warehouse/stock');
  // No limit: the filters (and "> 0", ticked at first) keep the view small.
  const stock = useLoad(`${listPath('/warehouse/stock', params)}#${tick}.${round}`, () =>
    warehouseApi.stock(params),
  );
  const warehouses = useLoad('warehouse/warehouses', () => warehouseApi.warehouses());
  const rows = stock.data ?? [];

  const preset = (type: string, row: StockRow): MovementPreset => ({
    type,
    warehouseId: row.warehouse_id,
    sourceRow: row,
    item: {
      id: row.item_id,
      internal_code: row.item_internal_code,
      name: row.item_name,
      item_type: row.item_type,
    },
  });

  return (
    <div className="stack">
      <RecordToolbar
        search={{ value: search, onChange: setSearch, placeholder: 'Cerca articolo o codice' }}
        filters={
          <>
            <select
              className="input"
              aria-label={t('Magazzino')}
              value={warehouseId}
              onChange={(e) => setWarehouseId(e.target.value)}
            >
              <option value="">{t('Tutti i magazzini')}</option>
              {(warehouses.data ?? []).map((w) => (
                <option key={w.id} value={String(w.id)}>
                  {w.name}
                </option>
              ))}
            </select>
            <label className="row check">
              <input
                type="checkbox"
                checked={positive}
                onChange={(e) => setPositive(e.target.checked)}
              />
              {t('solo giacenze > 0')}
            </label>
          </>
        }
        onRefresh={() => setRound((r) => r + 1)}
      />
      <MessageLine message={message} />
      {stock.error !== undefined && (
        <MessageLine message={{ ok: false, text: errorText(stock.error) }} />
      )}
      {stock.data === undefined && stock.error === undefined ? (
        <p className="text-muted">Caricamento…</p>
      ) : (
        <DataTable
          columns={COLUMNS}
          rows={rows}
          rowKey={(r) => r.id}
          empty="Nessuna giacenza."
          footer={{ warehouse: 'Totale', value: formatMoney(stockTotal(rows)) }}
          actions={
            canMove
              ? (r) =>
                  r.item_type === 'STOCK' &&
                  Number(r.quantity) > 0 && (
                    <>
                      <button
                        type="button"
                        className="btn btn--compact"
                        title="Trasferisci in un'altra ubicazione o magazzino"
                        onClick={() => setMoving(preset('TRANSFER', r))}
                      >
                        Trasferisci
                      </button>
                      <button
                        type="button"
                        className="btn btn--compact"
                        title="Scarica (uscita) da questa ubicazione"
                        onClick={() => setMoving(preset('OUT', r))}
                      >
                        Scarica
                      </button>
                    </>
                  )
              : undefined
          }
        />
      )}
      {moving && (
        <MovementDialog
          preset={moving}
          choices={choices}
          onClose={() => setMoving(null)}
          onRegistered={(number) => {
            setMoving(null);
            setMessage({ ok: true, text: `Movimento ${number} registrato.` });
            setRound((r) => r + 1);
          }}
        />
      )}
    </div>
  );
}
