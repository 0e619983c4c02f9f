import { confirmDialog } from '../core/ask';
import { useId, useMemo, useState } from 'react';
import { runner, useAction } from '../core/action';
import type { Column } from '../core/DataTable';
import { Field } from '../core/Field';
import { useTick } from '../core/live';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import type { Message } from '../core/MessageLine';
import { LabelButton } from '../core/printing/PrintButtons';
import { RecordForm } from '../core/records/RecordForm';
import { RecordList } from '../core/records/RecordList';
import { usePagedList } from '../core/records/usePagedList';
import { userCan, useSession } from '../core/session';
import { warehouseApi, type Location, type LocationFields } from './api';

interface LocationFormProps {
  warehouseId: number;
  onSaved: () => void;
  onCancel: () => void;
}

function LocationForm({ warehouseId, onSaved, onCancel }: LocationFormProps) {
  const id = useId();
  const [values, setValues] = useState<LocationFields>({
    warehouse_id: warehouseId,
    aisle: '',
    bin: '',
    level: '',
    barcode: '',
    notes: '',
    allow_mixed: false,
  });
  const text = (key: 'aisle' | 'bin' | 'level' | 'barcode' | 'notes', label: string) => (
    <Field label={label} htmlFor={`${id}-${key}`}>
      <input
        id={`${id}-${key}`}
        className="input"
        value={values[key]}
        onChange={(e) => setValues((v) => ({ ...v, [key]: e.target.value }))}
      />
    </Field>
  );
  return (
    <RecordForm
      title="Nuova ubicazione"
      heading={false}
      save={() => warehouseApi.createLocation(values)}
      onSaved={onSaved}
      onCancel={onCancel}
      submitLabel="Crea"
    >
      <div className="form-grid">
        {text('aisle', 'Corsia')}
        {text('bin', 'Scaffale')}
        {text('level', 'Livello')}
        {text('barcode', 'Barcode')}
      </div>
      <label
        className="row check"
        title="Senza questa opzione l'ubicazione ospita un solo articolo alla volta"
      >
        <input
          type="checkbox"
          checked={values.allow_mixed}
          onChange={(e) => setValues((v) => ({ ...v, allow_mixed: e.target.checked }))}
        />
        Accetta articoli diversi
      </label>
      {text('notes', 'Note')}
    </RecordForm>
  );
}

/** The locations of the warehouses: created here, labelled, switched off and on, removed empty. */
export function Locations() {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const can = (action: string) => userCan(user, `warehouse.location.${action}`);
  const [warehouseId, setWarehouseId] = useState('');
  const [creating, setCreating] = useState(false);
  const params = useMemo(() => ({ warehouse_id: warehouseId }), [warehouseId]);
  const tick = useTick('warehouse/locations');
  const list = usePagedList<Location>('/warehouse/locations', params, tick);
  const warehouses = useLoad('warehouse/warehouses', () => warehouseApi.warehouses());
  const action = useAction(list.open);
  const { busy, message } = action;
  const say = (next: Message) => list.open() && action.show(next);
  const act = runner(action, () => void list.reload());

  const columns: readonly Column<Location>[] = [
    { key: 'warehouse', label: 'Magazzino', cell: (l) => l.warehouse_name },
    {
      key: 'coordinates',
      label: 'Coordinate',
      cell: (l) => <span className="mono">{l.coordinates}</span>,
    },
    { key: 'aisle', label: 'Corsia', cell: (l) => l.aisle },
    { key: 'bin', label: 'Scaffale', cell: (l) => l.bin },
    { key: 'level', label: 'Livello', cell: (l) => l.level },
    { key: 'barcode', label: 'Barcode', cell: (l) => l.barcode },
    { key: 'items', label: 'Articoli', numeric: true, cell: (l) => l.occupant_item_ids.length },
    {
      key: 'content',
      label: 'Contenuto',
      cell: (l) =>
        can('update') ? (
          <label className="row check">
            <input
              type="checkbox"
              checked={l.allow_mixed}
              disabled={busy}
              onChange={(e) =>
                void act(() => warehouseApi.updateLocation(l, { allow_mixed: e.target.checked }))
              }
            />
            multi-articolo
          </label>
        ) : l.allow_mixed ? (
          'multi-articolo'
        ) : (
          'mono-articolo'
        ),
    },
    { key: 'active', label: 'Attiva', cell: (l) => (l.is_active ? '✓' : '—') },
  ];

  const chosen = warehouseId !== '';
  return (
    <RecordList
      list={list}
      toolbar={{
        filters: (
          <select
            className="input"
            aria-label={t('Magazzino')}
            value={warehouseId}
            onChange={(e) => {
              setWarehouseId(e.target.value);
              setCreating(false);
            }}
          >
            <option value="">{t('Tutti i magazzini')}</option>
            {(warehouses.data ?? []).map((w) => (
              <option key={w.id} value={String(w.id)}>
                {w.name}
              </option>
            ))}
          </select>
        ),
        onRefresh: () => void list.reload(),
        extra: can('create') && (
          <button
            type="button"
            className="btn btn--primary"
            disabled={!chosen}
            title={chosen ? undefined : t('Seleziona un magazzino')}
            onClick={() => {
              action.show(null);
              setCreating(true);
            }}
          >
            Nuova ubicazione
          </button>
        ),
      }}
      message={message}
      columns={columns}
      rowKey={(l) => l.id}
      empty="Nessuna ubicazione."
      actions={(l) => (
        <>
          <LabelButton
            sourceKind="location"
            sourceId={l.id}
            code={l.coordinates}
            title={l.coordinates}
            onMessage={say}
          />
          {can('update') && (
            <button
              type="button"
              className="btn btn--compact"
              disabled={busy}
              onClick={() =>
                void act(() => warehouseApi.updateLocation(l, { is_active: !l.is_active }))
              }
            >
              {l.is_active ? 'Disattiva' : 'Riattiva'}
            </button>
          )}
          {can('delete') && l.stock_rows === 0 && (
            <button
              type="button"
              className="btn btn--compact btn--danger"
              disabled={busy}
              onClick={() =>
                void confirmDialog({
                  title: `Eliminare l'ubicazione ${l.coordinates}?`,
                  confirmLabel: 'Elimina',
                  danger: true,
                }).then((ok) => {
                  if (ok) void act(() => warehouseApi.deleteLocation(l.id));
                })
              }
            >
              Elimina
            </button>
          )}
        </>
      )}
    >
      {creating && chosen && (
        <LocationForm
          key={warehouseId}
          warehouseId={Number(warehouseId)}
          onSaved={() => {
            setCreating(false);
            say({ ok: true, text: 'Ubicazione creata.' });
            void list.reload();
          }}
          onCancel={() => setCreating(false)}
        />
      )}
    </RecordList>
  );
}
