import { describe, expect, it } from 'vitest';
import type { Location, StockRow } from './api';
import {
  canRegister,
  destinationOptions,
  isIncoming,
  locationLabel,
  movementBody,
  originText,
  receivingOptions,
  sourceOptions,
  type MovementDraft,
} from './movement';

const ITEM = 7;
const OTHER = 8;

function location(id: number, coordinates: string, over: Partial<Location> = {}): Location {
  return {
    id,
    version: 1,
    warehouse_id: 1,
    warehouse_name: 'Centrale',
    aisle: '',
    bin: '',
    level: '',
    coordinates,
    barcode: '',
    notes: '',
    is_active: true,
    allow_mixed: false,
    occupant_item_ids: [],
    stock_rows: 0,
    ...over,
  };
}

function row(id: number, locationId: number, over: Partial<StockRow> = {}): StockRow {
  return {
    id,
    version: 1,
    item_id: ITEM,
    item_internal_code: 'ITM_GEN-GEN_00001',
    item_name: 'Vite',
    item_type: 'STOCK',
    warehouse_id: 1,
    warehouse_name: 'Centrale',
    warehouse_location_id: locationId,
    coordinates: `L${locationId}`,
    quantity: '4',
    unit_cost: '1',
    value: '4',
    lot_id: null,
    lot_number: null,
    is_default: false,
    is_active: true,
    notes: '',
    ...over,
  };
}

// One of each kind a location can be for item 7.
const FREE = location(1, 'A-01');
const MINE = location(2, 'A-02', { occupant_item_ids: [ITEM] });
const TAKEN = location(3, 'A-03', { occupant_item_ids: [OTHER] });
const MIXED = location(4, 'A-04', { allow_mixed: true, occupant_item_ids: [OTHER] });
const MIXED_EMPTY = location(5, 'A-05', { allow_mixed: true });
const CLOSED = location(6, 'A-06', { is_active: false });
const ALL = [FREE, MINE, TAKEN, MIXED, MIXED_EMPTY, CLOSED];

function draft(over: Partial<MovementDraft> = {}): MovementDraft {
  return {
    type: 'IN',
    warehouseId: 1,
    itemId: ITEM,
    quantity: '2',
    sourceRowId: null,
    receivingLocationId: null,
    destinationWarehouseId: null,
    destinationLocationId: null,
    reference: '',
    notes: '',
    ...over,
  };
}

describe('which way a movement goes', () => {
  it.each([
    ['IN', '3', true],
    ['IN', '-3', true],
    ['OUT', '3', false],
    ['TRANSFER', '3', false],
    ['ADJUSTMENT', '3', true],
    ['ADJUSTMENT', '0', true],
    ['ADJUSTMENT', '-3', false],
    ['ADJUSTMENT', '-0,5', false],
    ['ADJUSTMENT', '', true],
    ['ADJUSTMENT', 'tre', true],
  ])('%s of %j is incoming: %s', (type, quantity, incoming) => {
    expect(isIncoming(type, quantity)).toBe(incoming);
  });
});

describe('the locations offered', () => {
  it('receives only where the item may go, saying what each location holds', () => {
    const rows = [row(10, MINE.id, { quantity: '2.5' }), row(11, FREE.id, { lot_id: 3 })];
    expect(receivingOptions(ALL, ITEM, rows)).toEqual([
      // A row with a lot is not "already there" for a receipt without one.
      { value: '1', label: 'A-01 (libera)' },
      { value: '2', label: 'A-02 (già 2,5)' },
      { value: '4', label: 'A-04 (mista)' },
      { value: '5', label: 'A-05 (libera, mista)' },
    ]);
  });

  it('marks an occupied location without a row of the item as holding it', () => {
    expect(locationLabel(MINE, ITEM)).toBe("A-02 (contiene l'articolo)");
    expect(locationLabel(MINE, ITEM, [])).toBe("A-02 (contiene l'articolo)");
  });

  it('never offers the location a transfer leaves from inside the same warehouse', () => {
    const source = row(10, MINE.id);
    const values = (same: boolean, from: StockRow | null) =>
      destinationOptions(ALL, ITEM, from, same).map((o) => o.value);
    expect(values(true, source)).toEqual(['1', '4', '5']);
    // Automatic (FIFO) source, or another warehouse: every accepting location.
    expect(values(true, null)).toEqual(['1', '2', '4', '5']);
    expect(values(false, source)).toEqual(['1', '2', '4', '5']);
  });

  it('lists source rows with their quantity and lot', () => {
    expect(
      sourceOptions([row(10, 2, { coordinates: 'A-02' }), row(11, 1, { lot_number: 'L24' })]),
    ).toEqual([
      { value: '10', label: 'A-02 (4)' },
      { value: '11', label: 'L1 (4) lotto L24' },
    ]);
  });
});

describe('registering', () => {
  it.each([
    ['a receipt', draft(), false, true],
    ['while sending', draft(), true, false],
    ['without an item', draft({ itemId: null }), false, false],
    ['without a quantity', draft({ quantity: '  ' }), false, false],
    [
      'a transfer inside the warehouse without destination',
      draft({ type: 'TRANSFER' }),
      false,
      false,
    ],
    [
      'a transfer back to the source warehouse chosen by hand',
      draft({ type: 'TRANSFER', destinationWarehouseId: 1 }),
      false,
      false,
    ],
    [
      'a transfer inside the warehouse with destination',
      draft({ type: 'TRANSFER', destinationLocationId: 4 }),
      false,
      true,
    ],
    [
      "a transfer to another warehouse, into the item's default there",
      draft({ type: 'TRANSFER', destinationWarehouseId: 2 }),
      false,
      true,
    ],
  ])('%s: %s', (_name, d, sending, enabled) => {
    expect(canRegister(d, sending)).toBe(enabled);
  });

  const chosen = {
    sourceRowId: 10,
    receivingLocationId: 4,
    destinationWarehouseId: 2,
    destinationLocationId: 5,
  };
  it.each([
    [
      'a receipt with a decimal comma',
      draft({ ...chosen, quantity: ' 2,5 ' }),
      { quantity: '2.5', location_id: null, warehouse_location_id: 4 },
    ],
    [
      'a downward adjustment',
      draft({ ...chosen, type: 'ADJUSTMENT', quantity: '-3' }),
      { quantity: '-3', location_id: 10, warehouse_location_id: null },
    ],
    [
      'an upward adjustment',
      draft({ ...chosen, type: 'ADJUSTMENT', quantity: '3' }),
      { location_id: null, warehouse_location_id: 4 },
    ],
    [
      'a transfer',
      draft({ ...chosen, type: 'TRANSFER' }),
      {
        location_id: 10,
        warehouse_location_id: null,
        destination_warehouse_id: 2,
        destination_warehouse_location_id: 5,
      },
    ],
    [
      'a transfer that stays in the warehouse',
      draft({ type: 'TRANSFER', destinationLocationId: 5 }),
      { destination_warehouse_id: 1, destination_warehouse_location_id: 5 },
    ],
    [
      'an issue with automatic choice',
      draft({ ...chosen, type: 'OUT', sourceRowId: null }),
      {
        location_id: null,
        warehouse_location_id: null,
        destination_warehouse_id: null,
        destination_warehouse_location_id: null,
      },
    ],
  ])('%s', (_name, d, expected) => {
    expect(movementBody(d)).toMatchObject({
      warehouse_id: 1,
      item_id: ITEM,
      movement_type: d.type,
      ...expected,
    });
  });
});

describe('where a movement comes from', () => {
  it.each([
    ['a record: its number, never its id', 'WORKORDER', 34, 'WO-2026-0034', 'WorkOrder WO-2026-0034'],
    ['by hand: the reference is not an origin', 'MANUAL', null, 'DDT 118', 'Manuale'],
    ['an origin without a label', 'RETURN', null, null, 'RETURN'],
  ])('%s', (_name, type, id, number, text) => {
    expect(
      originText({ reference_type: type, reference_id: id, reference_number: number }),
    ).toBe(text);
  });
});
