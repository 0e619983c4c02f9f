// The rules the work-order screens apply on their own: what the list asks for, what may be
// edited and clicked, the counts and shortages shown, and how drafts become request bodies.
import { codeLabel } from '../core/lang';
import { decimalInputText, requireDecimal } from '../core/numbers';
import type { ListParams } from '../core/records/paging';
import type { User } from '../core/session';
import { userCan } from '../core/session';
import type { Component, Decimal, Operation, Person, WorkOrder, WorkOrderDetail } from './api';

export interface ListFilter {
  q: string;
  status: readonly string[];
  extra_status: readonly string[];
  workorder_type: string;
  priority: string;
}

/** A comma list; none chosen leaves the parameter out (an empty one would filter on ""). */
function commaList(codes: readonly string[]): string | null {
  return codes.length === 0 ? null : codes.join(',');
}

/** With no status chosen completed work orders stay out; cancelled and deleted ones likewise. */
export function listParams(filter: ListFilter): ListParams {
  return {
    q: filter.q,
    workorder_type: filter.workorder_type,
    priority: filter.priority,
    status: commaList(filter.status),
    exclude_status: filter.status.length === 0 ? 'COMPLETED' : null,
    extra_status: commaList(filter.extra_status),
    exclude_extra_status: filter.extra_status.length === 0 ? 'CANCELLED,DELETED' : null,
  };
}

export function extrasOf(wo: { extra_statuses?: readonly string[] | null }): readonly string[] {
  return wo.extra_statuses ?? [];
}

export function isFrozen(wo: WorkOrder): boolean {
  const extras = extrasOf(wo);
  return extras.includes('CANCELLED') || extras.includes('DELETED');
}

export function isEditable(wo: WorkOrder, user: User | null): boolean {
  return userCan(user, 'workorder.workorder.update') && wo.status !== 'COMPLETED' && !isFrozen(wo);
}

export interface ExtraBadge {
  code: string;
  set: boolean;
  clickable: boolean;
}

/**
 * The added-status badges of a detail: every code of the choices but DELETED, kept when the server
 * allows it now or it is set. A set badge stays clickable on a frozen work order (to edit its note
 * or take it off); nothing is clickable on a deleted one.
 */
export function extraBadges(
  detail: WorkOrderDetail,
  codes: readonly string[],
  user: User | null,
): ExtraBadge[] {
  const wo = detail.workorder;
  const extras = extrasOf(wo);
  const may = userCan(user, 'workorder.workorder.update') && !extras.includes('DELETED');
  return codes
    .filter((code) => code !== 'DELETED')
    .filter((code) => detail.allowed_extra_statuses.includes(code) || extras.includes(code))
    .map((code) => {
      const set = extras.includes(code);
      return { code, set, clickable: may && (set || !isFrozen(wo)) };
    });
}

/** The "Acquisti" and "Vendite" counts: lines of each tab. */
export function tabCounts(detail: WorkOrderDetail): { buy: number; produce: number } {
  const buy =
    detail.components.filter((c) => c.procurement === 'BUY').length +
    detail.services.filter((s) => s.service_kind === 'PURCHASED').length;
  const produce =
    detail.components.filter((c) => c.procurement === 'PRODUCE').length +
    detail.services.filter((s) => s.service_kind === 'RENDERED').length;
  return { buy, produce };
}

function num(value: Decimal | null | undefined): number {
  if (value === null || value === undefined || value === '') return 0;
  const n = typeof value === 'number' ? value : Number(String(value).replace(',', '.'));
  return Number.isFinite(n) ? n : 0;
}

/** A stock item whose stock does not cover what is still to be used. */
export function isShort(c: Component): boolean {
  return (
    c.item_id !== null &&
    c.item_type === 'STOCK' &&
    num(c.quantity_required) - num(c.quantity_used) > num(c.item_stock)
  );
}

/** Required quantity × unit cost (the item's when the line has none); null when unknown. */
export function lineCost(c: Component): number | null {
  const cost = c.unit_cost ?? c.item_unit_cost;
  if (cost === null || cost === undefined || cost === '') return null;
  return num(c.quantity_required) * num(cost);
}

/** The label of a transition button: the back-steps have no label of their own. */
export function transitionLabel(code: string): string {
  return codeLabel('transition', code, codeLabel('status', code));
}

export function personName(p: Person): string {
  return [p.name, p.lastname].filter(Boolean).join(' ');
}

export function supplierName(p: Person): string {
  return `${p.code_text ?? ''} — ${personName(p)}`;
}

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

/** A stored instant as the local "YYYY-MM-DDTHH:mm" of a date-time input. */
export function toLocalInput(value: string | null | undefined): string {
  if (!value) return '';
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return '';
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** A local date-time input as an ISO instant; empty as null. */
export function fromLocalInput(value: string): string | null {
  if (value.trim() === '') return null;
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? null : d.toISOString();
}

/** A selector's value as the id sent, empty as null. */
export function idOrNull(value: string): number | null {
  return value === '' ? null : Number(value);
}

export function idText(id: number | null | undefined): string {
  return id === null || id === undefined ? '' : String(id);
}

/** A decimal as the text of an input, with a decimal comma. */
export function decimalText(value: Decimal | null | undefined): string {
  return decimalInputText(value);
}

/**
 * A decimal typed, read as the server takes it; empty as the given fallback. An unreadable one
 * throws, naming the field, and nothing is sent.
 */
export function typed(value: string, empty: string | null, field: string): string | null {
  return requireDecimal(value, field, empty);
}

export interface ComponentDraft {
  procurement: string;
  source: 'stock' | 'external';
  item_id: string;
  description: string;
  supplier_id: string;
  quantity_required: string;
  quantity_used: string;
  unit_cost: string;
  unit_selling_price: string;
  detailed_description: string;
  notes: string;
}

export function componentDraft(procurement: string, c: Component | null): ComponentDraft {
  if (!c) {
    return {
      procurement,
      source: 'stock',
      item_id: '',
      description: '',
      supplier_id: '',
      quantity_required: '1',
      quantity_used: '0',
      unit_cost: '',
      unit_selling_price: '0',
      detailed_description: '',
      notes: '',
    };
  }
  return {
    procurement: c.procurement,
    source: c.item_id === null ? 'external' : 'stock',
    item_id: idText(c.item_id),
    description: c.description,
    supplier_id: idText(c.supplier_id),
    quantity_required: decimalText(c.quantity_required),
    quantity_used: decimalText(c.quantity_used),
    unit_cost: decimalText(c.unit_cost),
    unit_selling_price: decimalText(c.unit_selling_price),
    detailed_description: c.detailed_description,
    notes: c.notes,
  };
}

export function componentValid(d: ComponentDraft): boolean {
  return d.source === 'stock' ? d.item_id !== '' : d.description.trim() !== '';
}

export function componentBody(d: ComponentDraft, c: Component | null): Record<string, unknown> {
  const stock = d.source === 'stock';
  return {
    procurement: d.procurement,
    item_id: stock ? idOrNull(d.item_id) : null,
    description: stock ? '' : d.description.trim(),
    supplier_id: idOrNull(d.supplier_id),
    quantity_required: typed(d.quantity_required, '', 'Quantità richiesta'),
    quantity_used: typed(d.quantity_used, '0', 'Quantità usata'),
    unit_cost: typed(d.unit_cost, null, 'Costo unitario'),
    unit_selling_price: typed(d.unit_selling_price, '0', 'Prezzo di vendita un.'),
    detailed_description: d.detailed_description,
    notes: d.notes,
    ...(c ? { version: c.version, reference_id: c.reference_id } : {}),
  };
}

/** The complete component with only its used quantity changed: the inline "Usata" input. */
export function usedBody(c: Component, used: string): Record<string, unknown> {
  return {
    ...componentBody(componentDraft(c.procurement, c), c),
    quantity_used: typed(used, '0', 'Usata'),
  };
}

export interface OperationDraft {
  service_kind: string;
  description: string;
  detailed_description: string;
  cost: string;
  selling_price: string;
  assigned_to_id: string;
  supplier_id: string;
  notes: string;
}

export function operationDraft(kind: string, s: Operation | null): OperationDraft {
  return {
    service_kind: s?.service_kind ?? kind,
    description: s?.description ?? '',
    detailed_description: s?.detailed_description ?? '',
    cost: s ? decimalText(s.cost) : '0',
    selling_price: s ? decimalText(s.selling_price) : '0',
    assigned_to_id: idText(s?.assigned_to_id),
    supplier_id: idText(s?.supplier_id),
    notes: s?.notes ?? '',
  };
}

export function operationBody(d: OperationDraft, s: Operation | null): Record<string, unknown> {
  return {
    service_kind: d.service_kind,
    description: d.description.trim(),
    detailed_description: d.detailed_description,
    cost: typed(d.cost, '0', 'Costo'),
    selling_price: typed(d.selling_price, '0', 'Prezzo di vendita'),
    assigned_to_id: idOrNull(d.assigned_to_id),
    supplier_id: idOrNull(d.supplier_id),
    notes: d.notes,
    ...(s ? { version: s.version, reference_id: s.reference_id } : {}),
  };
}

/** The operation's one step forward (or back, for a completed one). */
export function operationStep(
  status: string,
): { code: string; label: string; done: string } | null {
  if (status === 'PENDING')
    return { code: 'IN_EXECUTION', label: 'Avvia', done: 'Operazione avviata.' };
  if (status === 'IN_EXECUTION')
    return { code: 'COMPLETED', label: 'Completa', done: 'Operazione completata.' };
  if (status === 'COMPLETED')
    return { code: 'IN_EXECUTION', label: 'Riapri', done: 'Operazione riaperta.' };
  return null;
}

/** The effective WBS of a location when none is typed: "WBS#" and its code after the first "#". */
export function derivedWbs(fullCode: string | null | undefined): string {
  if (!fullCode) return 'WBS#001212.001.002.01';
  const at = fullCode.indexOf('#');
  return `WBS#${at < 0 ? fullCode : fullCode.slice(at + 1)}`;
}

/** The update body of the stored record, for the dialogs that change one thing of it. */
export function storedBody(wo: WorkOrder, change: Partial<WorkOrder>): Record<string, unknown> {
  const w = { ...wo, ...change };
  return {
    version: w.version,
    title: w.title,
    description: w.description,
    maintenance_type: w.workorder_type === 'MAINTENANCE' ? w.maintenance_type : null,
    asset_location_id: w.asset_location_id,
    wbs: w.wbs,
    planned_start_date: w.planned_start_date,
    planned_end_date: w.planned_end_date,
    planned_downtime: w.planned_downtime,
    actual_downtime: w.actual_downtime,
    priority: w.priority,
    requested_by_id: w.requested_by_id,
    planned_by_id: w.planned_by_id,
    executed_by_id: w.executed_by_id,
    closed_by_id: w.closed_by_id,
    request_notes: w.request_notes,
    planning_notes: w.planning_notes,
    execution_notes: w.execution_notes,
    closing_notes: w.closing_notes,
    stock_movements_enabled: w.stock_movements_enabled,
    contract_id: w.contract_id,
  };
}

/** The filters in force, as the folded filter button of the mobile build counts them. */
export function activeFilters(filter: Omit<ListFilter, 'q'>): number {
  return (
    filter.status.length +
    filter.extra_status.length +
    (filter.workorder_type ? 1 : 0) +
    (filter.priority ? 1 : 0)
  );
}
