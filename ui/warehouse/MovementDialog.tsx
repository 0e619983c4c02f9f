import { useId, useMemo, useState } from 'react';
import { errorText } from '../core/api';
import { DecimalInput } from '../core/DecimalInput';
import { Field } from '../core/Field';
import { FormDialog } from '../core/FormDialog';
import { formatNumber } from '../core/format';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MarkdownField } from '../core/markdown/MarkdownField';
import { SearchSelect } from '../core/records/SearchSelect';
import {
  warehouseApi,
  type Item,
  type Location,
  type StockRow,
  type WarehouseRecord,
  type WarehouseChoices,
} from './api';
import {
  canRegister,
  destinationOptions,
  destinationRequired,
  destinationWarehouse,
  isIncoming,
  movementBody,
  receivingOptions,
  sourceOptions,
  typeOptions,
  type MovementDraft,
  type Option,
} from './movement';

/** What the dialog needs to know of an item. */
export type MovementItem = Pick<Item, 'id' | 'internal_code' | 'name' | 'item_type'>;

export interface MovementPreset {
  type?: string;
  warehouseId?: number;
  item?: MovementItem;
  /** The stock row to take from; it fixes the warehouse. */
  sourceRow?: StockRow;
}

interface MovementDialogProps {
  preset: MovementPreset;
  choices: WarehouseChoices;
  /** The movement went through: its number. */
  onRegistered: (number: string) => void;
  onClose: () => void;
}

const ITEM_SEARCH = { only_active: 'true' };

function Choices({ options, empty }: { options: readonly Option[]; empty: string }) {
  return (
    <>
      <option value="">{empty}</option>
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </>
  );
}

const chosen = (value: string) => (value === '' ? null : Number(value));

/** One movement of one item: a receipt, an issue, a transfer or an adjustment. */
export function MovementDialog({ preset, choices, onRegistered, onClose }: MovementDialogProps) {
  const t = useTranslate();
  const id = useId();
  const [item, setItem] = useState<MovementItem | null>(preset.item ?? null);
  const [draft, setDraft] = useState<MovementDraft>({
    type: preset.type ?? 'IN',
    warehouseId: preset.sourceRow?.warehouse_id ?? preset.warehouseId ?? null,
    itemId: preset.item?.id ?? null,
    quantity: '',
    sourceRowId: preset.sourceRow?.id ?? null,
    receivingLocationId: null,
    destinationWarehouseId: null,
    destinationLocationId: null,
    reference: '',
    notes: '',
  });
  const change = (next: Partial<MovementDraft>) => setDraft((d) => ({ ...d, ...next }));
  const noLocations = { sourceRowId: null, receivingLocationId: null, destinationLocationId: null };

  const warehouses = useLoad('warehouse/warehouses', () => warehouseApi.warehouses());
  const all = warehouses.data ?? [];
  const active = all.filter((w) => w.is_active);
  const presetWarehouse = preset.sourceRow?.warehouse_id ?? preset.warehouseId;
  const presetInactive = all.some((w) => w.id === presetWarehouse && !w.is_active);
  const offered = presetInactive ? all : active;
  // Until one is chosen, the first active warehouse.
  const current: MovementDraft = {
    ...draft,
    warehouseId: draft.warehouseId ?? active[0]?.id ?? null,
  };
  const warehouseId = current.warehouseId;
  const itemId = current.itemId;
  const target = destinationWarehouse(current);
  const transfer = current.type === 'TRANSFER';
  const incoming = isIncoming(current.type, current.quantity);

  const rows = useLoad(
    itemId !== null && warehouseId !== null
      ? `stock?item=${itemId}&warehouse=${warehouseId}`
      : null,
    () => warehouseApi.stock({ item_id: itemId, warehouse_id: warehouseId }),
  );
  const here = useLoad(warehouseId !== null ? `locations?warehouse=${warehouseId}` : null, () =>
    warehouseApi.locations(warehouseId),
  );
  const there = useLoad(
    transfer && target !== null && target !== warehouseId ? `locations?warehouse=${target}` : null,
    () => warehouseApi.locations(target),
  );
  const stockRows = useMemo(() => rows.data ?? [], [rows.data]);
  const source =
    stockRows.find((r) => r.id === current.sourceRowId) ??
    (preset.sourceRow?.id === current.sourceRowId ? preset.sourceRow : null) ??
    null;
  const sameWarehouse = target === warehouseId;
  const destinationLocations = (sameWarehouse ? here.data : there.data) ?? [];

  const typeLabel = choices.movement_types.find(([code]) => code === current.type)?.[1];
  const title = preset.item
    ? `${typeLabel ?? current.type} — ${preset.item.internal_code || preset.item.name}`
    : 'Nuovo movimento';
  const lookupFailure = [warehouses, rows, here, there].find((l) => l.error !== undefined);

  return (
    <FormDialog
      title={title}
      formLabel={title}
      width={620}
      save={() => warehouseApi.register(movementBody(current))}
      onSaved={(movement) => onRegistered(movement.number)}
      onClose={onClose}
      saveLabel={t('Registra')}
      canSave={canRegister(current, false)}
      notice={lookupFailure ? { ok: false, text: errorText(lookupFailure.error) } : null}
    >
      <div className="form-grid">
        <Field label="Tipo" htmlFor={`${id}-type`} span={2}>
          <select
            id={`${id}-type`}
            className="input"
            value={current.type}
            onChange={(e) => change({ type: e.target.value, destinationLocationId: null })}
          >
            {typeOptions(choices.movement_types).map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Magazzino" htmlFor={`${id}-warehouse`} span={2}>
          <select
            id={`${id}-warehouse`}
            className="input"
            value={warehouseId === null ? '' : String(warehouseId)}
            disabled={preset.sourceRow !== undefined}
            onChange={(e) => change({ warehouseId: chosen(e.target.value), ...noLocations })}
          >
            {warehouseId === null && <option value="">—</option>}
            {offered.map((w) => (
              <option key={w.id} value={String(w.id)}>
                {w.name}
              </option>
            ))}
          </select>
        </Field>
      </div>
      <Field label="Articolo" htmlFor={`${id}-item`}>
        {preset.item ? (
          <input
            id={`${id}-item`}
            className="input"
            readOnly
            value={`${preset.item.internal_code} ${preset.item.name}`.trim()}
          />
        ) : (
          <SearchSelect<Item>
            id={`${id}-item`}
            endpoint="/warehouse/items"
            params={ITEM_SEARCH}
            option={(i) => ({
              value: String(i.id),
              label: `${i.internal_code} ${i.name} (${formatNumber(i.total_stock)})`,
            })}
            label="Articolo"
            emptyLabel="— seleziona —"
            searchPlaceholder="cerca…"
            value={itemId === null ? '' : String(itemId)}
            onChange={(value, row) => {
              setItem(row);
              change({ itemId: chosen(value), ...noLocations });
            }}
          />
        )}
      </Field>
      <Field
        label={current.type === 'ADJUSTMENT' ? 'Quantità (negativa per scaricare)' : 'Quantità'}
        htmlFor={`${id}-quantity`}
      >
        <DecimalInput
          id={`${id}-quantity`}
          className="input"
          required
          autoFocus={preset.item !== undefined}
          value={current.quantity}
          onChange={(quantity) => change({ quantity })}
        />
      </Field>
      <PickFields
        id={id}
        draft={current}
        change={change}
        incoming={incoming}
        locations={here.data ?? []}
        rows={stockRows}
        source={source}
      />
      {transfer && (
        <TransferFields
          id={id}
          draft={current}
          change={change}
          warehouses={active}
          locations={destinationLocations}
          source={source}
        />
      )}
      <Field label="Riferimento" htmlFor={`${id}-reference`}>
        <input
          id={`${id}-reference`}
          className="input"
          placeholder="DDT, WorkOrder, ordine…"
          value={current.reference}
          onChange={(e) => change({ reference: e.target.value })}
        />
      </Field>
      <Field label="Note" htmlFor={`${id}-notes`}>
        <MarkdownField
          id={`${id}-notes`}
          value={current.notes}
          onChange={(notes) => change({ notes })}
        />
      </Field>
      {item?.item_type === 'NON_STOCK' && (
        <p className="field__hint">
          Articolo non-stock: il movimento viene registrato senza effetto sulle giacenze.
        </p>
      )}
    </FormDialog>
  );
}

/** Where a transfer goes: the warehouse and, in it, the location. */
function TransferFields({
  id,
  draft,
  change,
  warehouses,
  locations,
  source,
}: {
  id: string;
  draft: MovementDraft;
  change: (next: Partial<MovementDraft>) => void;
  /** The active warehouses. */
  warehouses: readonly WarehouseRecord[];
  /** The locations of the destination warehouse. */
  locations: readonly Location[];
  source: StockRow | null;
}) {
  const target = destinationWarehouse(draft);
  const sameWarehouse = target === draft.warehouseId;
  const required = destinationRequired(draft);
  const itemId = draft.itemId;
  return (
    <div className="form-grid">
      <Field label="Magazzino destinazione" htmlFor={`${id}-target`} span={2}>
        <select
          id={`${id}-target`}
          className="input"
          value={target === null ? '' : String(target)}
          onChange={(e) =>
            change({
              destinationWarehouseId: chosen(e.target.value),
              destinationLocationId: null,
            })
          }
        >
          {warehouses.map((w) => (
            <option key={w.id} value={String(w.id)}>
              {w.name}
            </option>
          ))}
        </select>
      </Field>
      <Field
        label={required ? 'Ubicazione destinazione *' : 'Ubicazione destinazione'}
        htmlFor={`${id}-destination`}
        span={2}
      >
        <select
          id={`${id}-destination`}
          className="input"
          required={required}
          value={draft.destinationLocationId === null ? '' : String(draft.destinationLocationId)}
          onChange={(e) => change({ destinationLocationId: chosen(e.target.value) })}
        >
          <Choices
            empty={sameWarehouse ? '— seleziona —' : "— predefinita dell'articolo —"}
            options={
              itemId === null ? [] : destinationOptions(locations, itemId, source, sameWarehouse)
            }
          />
        </select>
      </Field>
      <p className="field__hint field--span-4">
        Elencate le ubicazioni libere, miste o che contengono gia&apos; questo articolo.
      </p>
    </div>
  );
}

/** Where the goods come in (a load) or go out from (the rest): a location of the warehouse. */
function PickFields({
  id,
  draft,
  change,
  incoming,
  locations,
  rows,
  source,
}: {
  id: string;
  draft: MovementDraft;
  change: (next: Partial<MovementDraft>) => void;
  incoming: boolean;
  /** The locations of the warehouse. */
  locations: readonly Location[];
  /** The item's stock in the warehouse. */
  rows: readonly StockRow[];
  source: StockRow | null;
}) {
  const itemId = draft.itemId;
  return incoming ? (
    <Field label="Ubicazione di carico" htmlFor={`${id}-receiving`}>
      <select
        id={`${id}-receiving`}
        className="input"
        value={draft.receivingLocationId === null ? '' : String(draft.receivingLocationId)}
        onChange={(e) => change({ receivingLocationId: chosen(e.target.value) })}
      >
        <Choices
          empty="— predefinita dell'articolo —"
          options={itemId === null ? [] : receivingOptions(locations, itemId, rows)}
        />
      </select>
    </Field>
  ) : (
    <Field label="Ubicazione di prelievo" htmlFor={`${id}-source`}>
      <select
        id={`${id}-source`}
        className="input"
        value={draft.sourceRowId === null ? '' : String(draft.sourceRowId)}
        onChange={(e) => change({ sourceRowId: chosen(e.target.value) })}
      >
        {source && !rows.includes(source) && (
          <option value={String(source.id)}>{sourceOptions([source])[0]!.label}</option>
        )}
        <Choices empty="— automatica (FIFO) —" options={sourceOptions(rows)} />
      </select>
    </Field>
  );
}
