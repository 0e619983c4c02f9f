// The movement dialog's rules, apart from the dialog: which way a movement goes, which locations
// may receive an item, how the offered locations read, when the movement may be sent and the body
// that goes.
import { formatNumber } from '../core/format';
import { codeLabel } from '../core/lang';
import { parseDecimal, requireDecimal } from '../core/numbers';
import type { Location, Movement, MovementBody, Pair, StockRow } from './api';

export interface Option {
  value: string;
  label: string;
}

/** What the dialog holds; null where nothing was chosen (automatic or the item's default). */
export interface MovementDraft {
  type: string;
  warehouseId: number | null;
  itemId: number | null;
  quantity: string;
  /** Outgoing: the stock row to take from; null lets the server pick (FIFO). */
  sourceRowId: number | null;
  /** Incoming: the location to receive into; null for the item's default. */
  receivingLocationId: number | null;
  /** Transfers: null while the destination is the source warehouse. */
  destinationWarehouseId: number | null;
  destinationLocationId: number | null;
  reference: string;
  notes: string;
}

/** Receipts, and adjustments that are not below zero (an unreadable quantity is not). */
export function isIncoming(type: string, quantity: string): boolean {
  if (type === 'IN') return true;
  if (type !== 'ADJUSTMENT') return false;
  return !((parseDecimal(quantity) ?? 0) < 0);
}

/** Active, and mixed or holding nothing but this item. */
export function acceptsItem(location: Location, itemId: number): boolean {
  return (
    location.is_active &&
    (location.allow_mixed || location.occupant_item_ids.every((id) => id === itemId))
  );
}

/**
 * The location as the receiving and destination lists show it. `rows` are the item's stock rows,
 * given only for the receiving list, where the quantity already there is worth knowing.
 */
export function locationLabel(
  location: Location,
  itemId: number,
  rows: readonly StockRow[] | null = null,
): string {
  const notes: string[] = [];
  const here = rows?.find((r) => r.warehouse_location_id === location.id && r.lot_id === null);
  if (here) notes.push(`già ${formatNumber(here.quantity)}`);
  else if (location.occupant_item_ids.includes(itemId)) notes.push("contiene l'articolo");
  else if (location.occupant_item_ids.length === 0) notes.push('libera');
  if (location.allow_mixed) notes.push('mista');
  return notes.length ? `${location.coordinates} (${notes.join(', ')})` : location.coordinates;
}

export function receivingOptions(
  locations: readonly Location[],
  itemId: number,
  rows: readonly StockRow[],
): Option[] {
  return locations
    .filter((l) => acceptsItem(l, itemId))
    .map((l) => ({ value: String(l.id), label: locationLabel(l, itemId, rows) }));
}

/**
 * Where a transfer may go: the accepting locations of the destination warehouse, without the one
 * it leaves from when it stays in the same warehouse.
 */
export function destinationOptions(
  locations: readonly Location[],
  itemId: number,
  source: StockRow | null,
  sameWarehouse: boolean,
): Option[] {
  const leaving = sameWarehouse && source ? source.warehouse_location_id : null;
  return locations
    .filter((l) => l.id !== leaving && acceptsItem(l, itemId))
    .map((l) => ({ value: String(l.id), label: locationLabel(l, itemId) }));
}

export function sourceOptions(rows: readonly StockRow[]): Option[] {
  return rows.map((r) => ({
    value: String(r.id),
    label: `${r.coordinates} (${formatNumber(r.quantity)})${r.lot_number ? ` lotto ${r.lot_number}` : ''}`,
  }));
}

/** The destination warehouse a transfer goes to: the source one until another is chosen. */
export function destinationWarehouse(draft: MovementDraft): number | null {
  return draft.destinationWarehouseId ?? draft.warehouseId;
}

/** A transfer that stays in its warehouse needs a location to go to. */
export function destinationRequired(draft: MovementDraft): boolean {
  return draft.type === 'TRANSFER' && destinationWarehouse(draft) === draft.warehouseId;
}

export function canRegister(draft: MovementDraft, sending: boolean): boolean {
  if (sending || draft.itemId === null || draft.warehouseId === null) return false;
  if (draft.quantity.trim() === '') return false;
  return !(destinationRequired(draft) && draft.destinationLocationId === null);
}

export function movementBody(draft: MovementDraft): MovementBody {
  const incoming = isIncoming(draft.type, draft.quantity);
  const transfer = draft.type === 'TRANSFER';
  return {
    warehouse_id: draft.warehouseId ?? 0,
    item_id: draft.itemId ?? 0,
    movement_type: draft.type,
    quantity: requireDecimal(draft.quantity, "Quantita'", ''),
    location_id: incoming ? null : draft.sourceRowId,
    warehouse_location_id: incoming ? draft.receivingLocationId : null,
    destination_warehouse_id: transfer ? destinationWarehouse(draft) : null,
    destination_warehouse_location_id: transfer ? draft.destinationLocationId : null,
    reference_number: draft.reference,
    notes: draft.notes,
  };
}

/** "Carico": how the selectors list the movement types. */
export function typeOptions(types: readonly Pair[]): Option[] {
  return types.map(([code, label]) => ({ value: code, label }));
}

/** A movement type in words, by the server's list; the code only for a type the list lacks. */
export function typeText(types: readonly Pair[], code: string): string {
  return types.find(([c]) => c === code)?.[1] ?? code;
}

/**
 * Where a movement comes from in words: the origin, and for a record's movement that record's
 * number as the server stored it ("WorkOrder WO-2026-0034"), never its internal id.
 */
export function originText(m: Pick<Movement, 'reference_type' | 'reference_id' | 'reference_number'>): string {
  const origin = codeLabel('origin', m.reference_type);
  return m.reference_id !== null && m.reference_number ? `${origin} ${m.reference_number}` : origin;
}
