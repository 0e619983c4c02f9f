import { useId, useState, type ReactNode } from 'react';
import { DecimalInput } from '../core/DecimalInput';
import { Field } from '../core/Field';
import { MarkdownField } from '../core/markdown/MarkdownField';
import { RecordForm } from '../core/records/RecordForm';
import {
  warehouseApi,
  type Category,
  type Item,
  type Unit,
  type WarehouseChoices,
  type WarehouseRecord,
} from './api';
import { itemBody, itemValues, STORE_STRATEGIES, type ItemValues } from './items';
import { ChoiceOptions } from '../core/ChoiceOptions';

interface ItemFormProps {
  /** The item edited, or null for a new one. */
  item: Item | null;
  choices: WarehouseChoices;
  /** Null while they load: the form waits for them. */
  warehouses: readonly WarehouseRecord[] | null;
  categories: readonly Category[];
  units: readonly Unit[];
  onSaved: (item: Item) => void;
  /** Someone else changed the item: the form closes and the detail loads it again. */
  onConflict: (message: string) => void;
  onCancel: () => void;
}

type TextKey = {
  [K in keyof ItemValues]: ItemValues[K] extends string ? K : never;
}[keyof ItemValues];

export function ItemForm({
  item,
  choices,
  warehouses,
  categories,
  units,
  onSaved,
  onConflict,
  onCancel,
}: ItemFormProps) {
  const id = useId();
  const [values, setValues] = useState(() => itemValues(item, warehouses?.[0]?.id ?? null));
  const set = <K extends keyof ItemValues>(key: K, value: ItemValues[K]) =>
    setValues((v) => ({ ...v, [key]: value }));

  const save = () =>
    item
      ? warehouseApi.updateItem(item.id, item.version, itemBody(values))
      : warehouseApi.createItem(itemBody(values));

  const text = (key: TextKey, label: string, extra: { placeholder?: string } = {}) => (
    <Field label={label} htmlFor={`${id}-${key}`}>
      <input
        id={`${id}-${key}`}
        className="input"
        value={values[key]}
        required={key === 'name'}
        placeholder={extra.placeholder}
        onChange={(e) => set(key, e.target.value)}
      />
    </Field>
  );
  const decimal = (key: TextKey, label: string) => (
    <Field label={label} htmlFor={`${id}-${key}`}>
      <DecimalInput
        id={`${id}-${key}`}
        className="input"
        value={values[key]}
        onChange={(typed) => set(key, typed)}
      />
    </Field>
  );
  const select = (key: TextKey, label: string, options: ReactNode) => (
    <Field label={label} htmlFor={`${id}-${key}`}>
      <select
        id={`${id}-${key}`}
        className="input"
        value={values[key]}
        required={key === 'warehouse_id'}
        onChange={(e) => set(key, e.target.value)}
      >
        {options}
      </select>
    </Field>
  );
  const check = (key: 'reorder_check_enabled' | 'is_active', label: string) => (
    <label className="row check">
      <input type="checkbox" checked={values[key]} onChange={(e) => set(key, e.target.checked)} />
      {label}
    </label>
  );
  const pairs = (list: readonly (readonly [string, string])[], current: string) => (
    <>
      {current !== '' && list.every(([code]) => code !== current) && (
        <option value={current}>{current}</option>
      )}
      <ChoiceOptions choices={list} />
    </>
  );

  return (
    <RecordForm
      title={item ? `Modifica ${item.name}` : 'Nuovo articolo'}
      save={save}
      onSaved={onSaved}
      onConflict={item ? onConflict : undefined}
      onCancel={onCancel}
      waiting={warehouses === null ? 'Caricamento dei magazzini…' : null}
      submitLabel={item ? 'Salva' : 'Crea'}
    >
      <div className="form-grid">
        {text('name', 'Nome *')}
        {select(
          'warehouse_id',
          'Magazzino *',
          <>
            {values.warehouse_id === '' && <option value="">—</option>}
            {(warehouses ?? []).map((w) => (
              <option key={w.id} value={String(w.id)}>
                {w.name}
              </option>
            ))}
          </>,
        )}
        {select('item_type', 'Tipo', pairs(choices.item_types, values.item_type))}
        {select(
          'expense_type',
          'Natura CAPEX/OPEX',
          pairs(choices.expense_types, values.expense_type),
        )}
        {select(
          'category_id',
          'Categoria',
          <>
            <option value="">—</option>
            {categories.map((c) => (
              <option key={c.id} value={String(c.id)}>
                {c.code} — {c.name}
              </option>
            ))}
          </>,
        )}
        {select(
          'unit_of_measure_id',
          'Unità di misura',
          <>
            <option value="">—</option>
            {units.map((u) => (
              <option key={u.id} value={String(u.id)}>
                {u.symbol}
              </option>
            ))}
          </>,
        )}
        {text('manufacturer', 'Produttore')}
        {text('manufacturer_part_number', 'Part number')}
        {text('internal_code', 'Codice interno', { placeholder: 'generato: ITM_MAN-CAT_NNNNN' })}
        {text('barcode', 'Barcode')}
        {decimal('unit_cost', 'Costo unitario')}
        {select(
          'store_strategy',
          'Strategia prelievo',
          STORE_STRATEGIES.map((s) => (
            <option key={s} value={s}>
              {s}
            </option>
          )),
        )}
        {decimal('minimum_stock_level', 'Scorta minima')}
        {decimal('reorder_point', 'Punto di riordino')}
        {decimal('reorder_quantity', "Q.ta' di riordino")}
        {check('reorder_check_enabled', 'Controllo riordino')}
      </div>
      {text('description', 'Descrizione')}
      {check('is_active', 'Attivo')}
      <Field label="Note" htmlFor={`${id}-notes`}>
        <MarkdownField
          id={`${id}-notes`}
          value={values.notes}
          rows={4}
          onChange={(notes) => set('notes', notes)}
        />
      </Field>
    </RecordForm>
  );
}
