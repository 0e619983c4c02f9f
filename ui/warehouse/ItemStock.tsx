import { useId, useState } from 'react';
import { errorText } from '../core/api';
import { DataTable, type Column } from '../core/DataTable';
import { formatNumber } from '../core/format';
import { useLoad } from '../core/load';
import type { Message } from '../core/MessageLine';
import { userCan, useSession } from '../core/session';
import { warehouseApi, type Item, type Location, type StockRow } from './api';
import { acceptsItem } from './movement';

interface ItemStockProps {
  item: Item;
  rows: readonly StockRow[];
  /** Moves whenever the detail loads again, so the free locations follow. */
  round: string;
  /** An action's outcome: the detail shows it and loads again. */
  onDone: (message: Message) => void;
}

const COLUMNS: readonly Column<StockRow>[] = [
  { key: 'warehouse', label: 'Magazzino', cell: (r) => r.warehouse_name },
  {
    key: 'location',
    label: 'Ubicazione',
    cell: (r) => <span className="mono">{r.coordinates}</span>,
  },
  { key: 'quantity', label: 'Quantità', numeric: true, cell: (r) => formatNumber(r.quantity) },
  { key: 'lot', label: 'Lotto', cell: (r) => r.lot_number ?? '' },
  { key: 'notes', label: 'Note', cell: (r) => r.notes },
];

/** Locations of the item's warehouse it may be placed in and does not occupy yet. */
export function placementOptions(
  locations: readonly Location[],
  item: Item,
  rows: readonly StockRow[],
) {
  return locations
    .filter((l) => acceptsItem(l, item.id) && !rows.some((r) => r.warehouse_location_id === l.id))
    .map((l) => ({
      value: String(l.id),
      label: `${l.coordinates}${l.allow_mixed ? ' (mista)' : ''}`,
    }));
}

/** The item's stock rows: the default location, removals at zero and new placements. */
export function ItemStock({ item, rows, round, onDone }: ItemStockProps) {
  const id = useId();
  const user = useSession((s) => s.user);
  const canUpdate = userCan(user, 'warehouse.item.update');
  const [place, setPlace] = useState('');
  const [busy, setBusy] = useState(false);
  const locations = useLoad(
    canUpdate ? `locations?warehouse=${item.warehouse_id}#${round}` : null,
    () => warehouseApi.locations(item.warehouse_id),
  );

  const run = async (action: () => Promise<unknown>, text: string) => {
    setBusy(true);
    try {
      await action();
      onDone({ ok: true, text });
    } catch (failure) {
      onDone({ ok: false, text: errorText(failure) });
    } finally {
      if (locations.open()) setBusy(false);
    }
  };

  const options = placementOptions(locations.data ?? [], item, rows);
  return (
    <div className="stack">
      {rows.length === 0 ? (
        <p className="text-muted">
          Nessuna collocazione: il primo carico usera&apos; l&apos;ubicazione DEFAULT-01-A.
        </p>
      ) : (
        <DataTable
          columns={COLUMNS}
          rows={rows}
          rowKey={(r) => r.id}
          empty=""
          actions={(r) => (
            <>
              {r.is_default ? (
                <span className="badge badge--teal">predefinita</span>
              ) : (
                canUpdate && (
                  <button
                    type="button"
                    className="btn btn--compact"
                    disabled={busy}
                    onClick={() =>
                      void run(() => warehouseApi.makeDefault(r), 'Predefinita impostata.')
                    }
                  >
                    Predefinita
                  </button>
                )
              )}
              {canUpdate && Number(r.quantity) === 0 && (
                <button
                  type="button"
                  className="btn btn--compact btn--danger"
                  disabled={busy}
                  onClick={() =>
                    void run(() => warehouseApi.removePlacement(r.id), 'Collocazione rimossa.')
                  }
                >
                  Rimuovi
                </button>
              )}
            </>
          )}
        />
      )}
      {canUpdate && (
        <div className="row">
          <select
            id={`${id}-place`}
            className="input"
            aria-label="Colloca in ubicazione"
            value={place}
            onChange={(e) => setPlace(e.target.value)}
          >
            <option value="">Colloca in ubicazione…</option>
            {options.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
          <button
            type="button"
            className="btn"
            disabled={busy || place === ''}
            onClick={() => {
              const location = Number(place);
              setPlace('');
              void run(
                () => warehouseApi.place(item.id, location),
                "Articolo collocato (quantità 0: caricare con un movimento).",
              );
            }}
          >
            Aggiungi
          </button>
        </div>
      )}
    </div>
  );
}
