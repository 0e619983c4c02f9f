import { useMemo, useState } from 'react';
import type { Column } from '../core/DataTable';
import { formatDateTime, formatNumber } from '../core/format';
import { useTick } from '../core/live';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import type { Message } from '../core/MessageLine';
import { RecordList } from '../core/records/RecordList';
import { useDebounced } from '../core/records/useDebounced';
import { usePagedList } from '../core/records/usePagedList';
import { userCan, useSession } from '../core/session';
import { codeLabel } from '../core/lang';
import { warehouseApi, type Movement, type Pair } from './api';
import { originText, typeOptions, typeText } from './movement';
import { MovementDialog } from './MovementDialog';
import type { TabProps } from './api';

const joined = (...parts: Array<string | number | null | undefined>) =>
  parts.filter((p) => p !== null && p !== undefined && p !== '').join(' ');

const columns = (types: readonly Pair[]): readonly Column<Movement>[] => [
  { key: 'date', label: 'Data', cell: (m) => formatDateTime(m.movement_date) },
  { key: 'number', label: 'Numero', cell: (m) => <span className="mono">{m.number}</span> },
  { key: 'type', label: 'Tipo', cell: (m) => typeText(types, m.movement_type) },
  {
    key: 'item',
    label: 'Articolo',
    cell: (m) => (
      <>
        <span className="mono">{m.item_internal_code}</span> {m.item_name}
      </>
    ),
  },
  { key: 'quantity', label: 'Quantità', numeric: true, cell: (m) => formatNumber(m.quantity) },
  {
    key: 'from',
    label: 'Magazzino / ubicazione',
    cell: (m) => joined(m.warehouse_name, m.location_coordinates && `/ ${m.location_coordinates}`),
  },
  {
    key: 'to',
    label: 'Destinazione',
    cell: (m) =>
      joined(
        m.destination_warehouse_name,
        m.destination_coordinates && `/ ${m.destination_coordinates}`,
      ),
  },
  { key: 'origin', label: 'Origine', cell: originText },
  { key: 'reference', label: 'Riferimento', cell: (m) => m.reference_number ?? '' },
  { key: 'user', label: 'Utente', cell: (m) => m.created_by_name ?? '' },
];

/** Every movement, newest first, 300 at a time, by warehouse, type, origin, text and dates. */
export function Movements({ choices }: TabProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const [warehouseId, setWarehouseId] = useState('');
  const [type, setType] = useState('');
  const [origin, setOrigin] = useState('');
  const [search, setSearch] = useState('');
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const [creating, setCreating] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const q = useDebounced(search.trim());
  const shown = useMemo(() => columns(choices.movement_types), [choices.movement_types]);
  const params = useMemo(
    () => ({
      warehouse_id: warehouseId,
      movement_type: type,
      reference_type: origin,
      q,
      date_from: from,
      date_to: to,
    }),
    [warehouseId, type, origin, q, from, to],
  );
  const tick = useTick('warehouse/movements');
  const list = usePagedList<Movement>('/warehouse/movements', params, tick);
  const warehouses = useLoad('warehouse/warehouses?only_active=true', () =>
    warehouseApi.warehouses({ only_active: 'true' }),
  );

  const select = (
    label: string,
    value: string,
    onChange: (value: string) => void,
    all: string,
    options: ReadonlyArray<{ value: string; label: string }>,
  ) => (
    <select
      className="input"
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    >
      <option value="">{all}</option>
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );

  return (
    <>
      <RecordList
        list={list}
        toolbar={{
          search: {
            value: search,
            onChange: setSearch,
            placeholder: 'Cerca numero, riferimento, articolo',
          },
          filters: (
            <>
              {select(
                t('Magazzino'),
                warehouseId,
                setWarehouseId,
                t('Tutti i magazzini'),
                (warehouses.data ?? []).map((w) => ({ value: String(w.id), label: w.name })),
              )}
              {select(
                t('Tipo'),
                type,
                setType,
                t('Tutti i tipi'),
                typeOptions(choices.movement_types),
              )}
              {select(
                'Origine',
                origin,
                setOrigin,
                'Ogni origine',
                choices.reference_types.map((r) => ({ value: r, label: codeLabel('origin', r) })),
              )}
              <input
                type="date"
                className="input"
                aria-label={t('Dal')}
                value={from}
                onChange={(e) => setFrom(e.target.value)}
              />
              <input
                type="date"
                className="input"
                aria-label={t('Al')}
                value={to}
                onChange={(e) => setTo(e.target.value)}
              />
            </>
          ),
          onRefresh: () => void list.reload(),
          onNew: userCan(user, 'warehouse.movement.create')
            ? () => {
                setMessage(null);
                setCreating(true);
              }
            : undefined,
          newLabel: 'Movimento',
        }}
        message={message}
        columns={shown}
        rowKey={(m) => m.id}
        empty="Nessun movimento."
      />
      {creating && (
        <MovementDialog
          preset={{}}
          choices={choices}
          onClose={() => setCreating(false)}
          onRegistered={(number) => {
            setCreating(false);
            setMessage({ ok: true, text: `Movimento ${number} registrato.` });
            void list.reload();
          }}
        />
      )}
    </>
  );
}
