// How an item reads in the list, the detail header, the export and the PDF's file name.
import type { Sheet } from '../core/files/transfer';
import { decimalInputText, requireDecimal } from '../core/numbers';
import type { Item, ItemBody } from './api';

/** Decimal text as a number for the workbook; what is not one stays text. */
function sheetNumber(value: string | number): number | string {
  const n = Number(value);
  return typeof value === 'number' || (value.trim() !== '' && Number.isFinite(n)) ? n : value;
}

export function itemSheet(items: readonly Item[]): Sheet {
  return {
    name: 'Articoli',
    headers: [
      'Codice',
      'Nome',
      'Tipo',
      'Magazzino',
      'Categoria',
      'UM',
      'Giacenza',
      'Costo',
      'Punto riordino',
      'Attivo',
    ],
    rows: items.map((i) => [
      i.internal_code,
      i.name,
      i.item_type,
      i.warehouse_name,
      i.category_name ?? '',
      i.um_symbol ?? '',
      sheetNumber(i.total_stock),
      sheetNumber(i.unit_cost),
      sheetNumber(i.reorder_point),
      i.is_active,
    ]),
  };
}

/** The list row's last line: where the item is kept and what kind it is. */
export function placeLine(item: Item): string {
  return (
    item.warehouse_name +
    (item.category_name ? ` · ${item.category_name}` : '') +
    (item.item_type === 'NON_STOCK' ? ' · non-stock' : '')
  );
}

/** The detail header's line of facts; absent parts are left out. */
export function factsLine(item: Item): string {
  const maker = [item.manufacturer, item.manufacturer_part_number].filter(Boolean).join(' ');
  return [item.warehouse_name, item.item_type, item.expense_type, item.category_name ?? '', maker]
    .filter(Boolean)
    .join(' · ');
}

export function pdfFileName(item: Item): string {
  return `${item.internal_code || 'articolo'}.pdf`;
}

/** The form's fields as typed: texts, with the two check boxes as booleans. */
export interface ItemValues {
  name: string;
  warehouse_id: string;
  item_type: string;
  expense_type: string;
  category_id: string;
  unit_of_measure_id: string;
  manufacturer: string;
  manufacturer_part_number: string;
  internal_code: string;
  barcode: string;
  unit_cost: string;
  store_strategy: string;
  minimum_stock_level: string;
  reorder_point: string;
  reorder_quantity: string;
  reorder_check_enabled: boolean;
  description: string;
  is_active: boolean;
  notes: string;
}

export const STORE_STRATEGIES = ['FIFO', 'LIFO', 'MANUAL'] as const;

const text = (value: string | number | null | undefined) =>
  value === null || value === undefined ? '' : String(value);

/** An item's values, or a new item's defaults in the given warehouse. */
export function itemValues(item: Item | null, warehouseId: number | null): ItemValues {
  return {
    name: item?.name ?? '',
    warehouse_id: text(item ? item.warehouse_id : warehouseId),
    item_type: item?.item_type ?? 'STOCK',
    expense_type: item?.expense_type ?? 'OPEX',
    category_id: text(item?.category_id),
    unit_of_measure_id: text(item?.unit_of_measure_id),
    manufacturer: item?.manufacturer ?? '',
    manufacturer_part_number: item?.manufacturer_part_number ?? '',
    internal_code: item?.internal_code ?? '',
    barcode: item?.barcode ?? '',
    unit_cost: decimalInputText(item ? item.unit_cost : '0'),
    store_strategy: item?.store_strategy ?? 'FIFO',
    minimum_stock_level: decimalInputText(item ? item.minimum_stock_level : '0'),
    reorder_point: decimalInputText(item ? item.reorder_point : '0'),
    reorder_quantity: decimalInputText(item ? item.reorder_quantity : '0'),
    reorder_check_enabled: item?.reorder_check_enabled ?? false,
    description: item?.description ?? '',
    is_active: item?.is_active ?? true,
    notes: item?.notes ?? '',
  };
}

/** A decimal as the server reads it: "2,5" is 2.5, never 2; an empty one is 0. */
const decimal = (value: string, label: string) => requireDecimal(value, label, '0');

const id = (value: string) => (value === '' ? null : Number(value));

export function itemBody(v: ItemValues): ItemBody {
  return {
    warehouse_id: Number(v.warehouse_id),
    internal_code: v.internal_code.trim(),
    name: v.name.trim(),
    description: v.description,
    item_type: v.item_type,
    expense_type: v.expense_type,
    unit_of_measure_id: id(v.unit_of_measure_id),
    category_id: id(v.category_id),
    manufacturer: v.manufacturer,
    manufacturer_part_number: v.manufacturer_part_number,
    barcode: v.barcode,
    unit_cost: decimal(v.unit_cost, 'Costo unitario'),
    store_strategy: v.store_strategy,
    minimum_stock_level: decimal(v.minimum_stock_level, 'Scorta minima'),
    reorder_point: decimal(v.reorder_point, 'Punto di riordino'),
    reorder_quantity: decimal(v.reorder_quantity, "Q.ta' di riordino"),
    reorder_check_enabled: v.reorder_check_enabled,
    notes: v.notes,
    is_active: v.is_active,
  };
}
