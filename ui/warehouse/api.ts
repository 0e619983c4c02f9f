// The warehouse's server calls: paths and shapes in one place.
import { apiRequest } from '../core/api';
import { fetchAll, type ListParams } from '../core/records/paging';

/** [code, label] as the choices list them. */
export type Pair = readonly [string, string];

export interface WarehouseChoices {
  movement_types: readonly Pair[];
  reference_types: readonly string[];
  item_types: readonly Pair[];
  expense_types: readonly Pair[];
  warehouse_roles: readonly Pair[];
}

/** Decimals travel as text ("12.5"); older replies may carry numbers. */
export type Decimal = string | number;

export interface Item {
  id: number;
  version: number;
  warehouse_id: number;
  warehouse_name: string;
  internal_code: string;
  name: string;
  description: string;
  item_type: string;
  expense_type: string;
  unit_of_measure_id: number | null;
  um_symbol: string | null;
  category_id: number | null;
  category_name: string | null;
  manufacturer: string;
  manufacturer_part_number: string;
  barcode: string;
  unit_cost: Decimal;
  store_strategy: string;
  minimum_stock_level: Decimal;
  reorder_point: Decimal;
  reorder_quantity: Decimal;
  reorder_check_enabled: boolean;
  notes: string;
  is_active: boolean;
  total_stock: Decimal;
  needs_reorder: boolean;
}

/** An item placed in a location, with what it holds there. */
export interface StockRow {
  id: number;
  version: number;
  item_id: number;
  item_internal_code: string;
  item_name: string;
  item_type: string;
  warehouse_id: number;
  warehouse_name: string;
  warehouse_location_id: number;
  coordinates: string;
  quantity: Decimal;
  unit_cost: Decimal;
  value: Decimal;
  lot_id: number | null;
  lot_number: string | null;
  is_default: boolean;
  is_active: boolean;
  notes: string;
}

export interface ItemDetail {
  item: Item;
  locations: StockRow[];
}

export interface WarehouseRecord {
  id: number;
  version: number;
  name: string;
  warehouse_role: string;
  description: string;
  is_active: boolean;
}

export interface Category {
  id: number;
  version: number;
  code: string;
  name: string;
  is_active: boolean;
}

export interface Unit {
  id: number;
  symbol: string;
}

export interface Location {
  id: number;
  version: number;
  warehouse_id: number;
  warehouse_name: string;
  aisle: string;
  bin: string;
  level: string;
  coordinates: string;
  barcode: string;
  notes: string;
  is_active: boolean;
  allow_mixed: boolean;
  occupant_item_ids: number[];
  stock_rows: number;
}

export interface LocationFields {
  warehouse_id: number;
  aisle: string;
  bin: string;
  level: string;
  barcode: string;
  notes: string;
  allow_mixed: boolean;
}

export interface Movement {
  id: number;
  number: string;
  movement_date: string;
  movement_type: string;
  item_internal_code: string;
  item_name: string;
  quantity: Decimal;
  warehouse_name: string;
  location_coordinates: string | null;
  destination_warehouse_name: string | null;
  destination_coordinates: string | null;
  reference_type: string | null;
  reference_id: number | null;
  reference_number: string | null;
  created_by_name: string | null;
}

export interface MovementBody {
  warehouse_id: number;
  item_id: number;
  movement_type: string;
  quantity: string;
  location_id: number | null;
  warehouse_location_id: number | null;
  destination_warehouse_id: number | null;
  destination_warehouse_location_id: number | null;
  reference_number: string;
  notes: string;
}

export type ItemBody = Omit<
  Item,
  | 'id'
  | 'version'
  | 'warehouse_name'
  | 'um_symbol'
  | 'category_name'
  | 'total_stock'
  | 'needs_reorder'
>;

export const NO_CHOICES: WarehouseChoices = {
  movement_types: [],
  reference_types: [],
  item_types: [],
  expense_types: [],
  warehouse_roles: [],
};

export const warehouseApi = {
  choices: () => apiRequest<WarehouseChoices>('GET', '/warehouse/choices'),
  warehouses: (params: ListParams = {}) =>
    fetchAll<WarehouseRecord>('/warehouse/warehouses', params),
  categories: () => fetchAll<Category>('/warehouse/categories', {}),
  units: () => fetchAll<Unit>('/asset/ums', {}),
  item: (id: number) => apiRequest<ItemDetail>('GET', `/warehouse/items/${id}`),
  createItem: (body: ItemBody) => apiRequest<Item>('POST', '/warehouse/items', body),
  updateItem: (id: number, version: number, body: ItemBody) =>
    apiRequest<Item>('PUT', `/warehouse/items/${id}`, { ...body, version }),
  deleteItem: (id: number) => apiRequest<void>('DELETE', `/warehouse/items/${id}`),
  locations: (warehouseId: number | null) =>
    fetchAll<Location>('/warehouse/locations', { warehouse_id: warehouseId }),
  createLocation: (body: LocationFields) =>
    apiRequest<Location>('POST', '/warehouse/locations', body),
  updateLocation: (location: Location, change: Partial<Location>) => {
    const next = { ...location, ...change };
    return apiRequest<Location>('PUT', `/warehouse/locations/${location.id}`, {
      version: next.version,
      warehouse_id: next.warehouse_id,
      aisle: next.aisle,
      bin: next.bin,
      level: next.level,
      barcode: next.barcode,
      notes: next.notes,
      is_active: next.is_active,
      allow_mixed: next.allow_mixed,
    });
  },
  deleteLocation: (id: number) => apiRequest<void>('DELETE', `/warehouse/locations/${id}`),
  stock: (params: ListParams) => fetchAll<StockRow>('/warehouse/stock', params),
  place: (itemId: number, locationId: number) =>
    apiRequest<StockRow>('POST', '/warehouse/stock', {
      item_id: itemId,
      warehouse_location_id: locationId,
    }),
  makeDefault: (row: StockRow) =>
    apiRequest<StockRow>('PUT', `/warehouse/stock/${row.id}`, {
      version: row.version,
      notes: row.notes,
      is_default: true,
      is_active: row.is_active,
    }),
  removePlacement: (id: number) => apiRequest<void>('DELETE', `/warehouse/stock/${id}`),
  register: (body: MovementBody) =>
    apiRequest<{ number: string }>('POST', '/warehouse/movements', body),
};

/** What every tab of the module receives from its frame. */
export interface TabProps {
  choices: WarehouseChoices;
}
