// The work orders' server calls: paths and shapes in one place.
import { apiRequest } from '../core/api';
import { fetchAll } from '../core/records/paging';
import type { AssetNode } from '../core/asset/node';

/** [code, label] as the choices list them. */
export type Pair = readonly [string, string];

export interface WorkOrderChoices {
  statuses: readonly Pair[];
  extra_statuses: readonly Pair[];
  /** Code, label and the number of the type's series. */
  workorder_types: ReadonlyArray<readonly [string, string, number | string]>;
  priorities: readonly Pair[];
  maintenance_types: readonly Pair[];
  request_statuses?: readonly Pair[];
  frequencies?: readonly Pair[];
}

/** Decimals arrive as numbers (older replies as text); they go back as typed. */
export type Decimal = string | number;

export interface ExtraNote {
  note: string;
  set_by?: string | null;
  set_at?: string | null;
}

export interface WorkOrderRow {
  id: number;
  number: string;
  title: string;
  status: string;
  extra_statuses?: string[] | null;
  extra_status_notes?: Record<string, ExtraNote> | null;
  workorder_type: string;
  maintenance_type: string | null;
  priority: string;
  asset_code: string | null;
  asset_functional_location: string | null;
  parent_number: string | null;
  planned_start_date: string | null;
  planned_end_date: string | null;
}

export interface WorkOrder extends WorkOrderRow {
  version: number;
  description: string;
  asset_location_id: number;
  asset_description: string | null;
  asset_cost_centre_code: string | null;
  wbs: string;
  wbs_code: string | null;
  contract_id: number | null;
  parent_workorder_id: number | null;
  request_number: string | null;
  schedule_name: string | null;
  request_date: string | null;
  planned_downtime: Decimal | null;
  actual_downtime: Decimal | null;
  execution_start_date: string | null;
  execution_end_date: string | null;
  closed_date: string | null;
  requested_by_id: number | null;
  planned_by_id: number | null;
  executed_by_id: number | null;
  closed_by_id: number | null;
  request_notes: string;
  planning_notes: string;
  execution_notes: string;
  closing_notes: string;
  stock_movements_enabled: boolean;
}

export interface Component {
  id: number;
  version: number;
  procurement: string;
  item_id: number | null;
  item_internal_code: string | null;
  item_name: string | null;
  item_type: string | null;
  item_stock: Decimal | null;
  item_unit_cost: Decimal | null;
  um_symbol: string | null;
  description: string;
  detailed_description: string;
  supplier_id: number | null;
  supplier_name: string | null;
  quantity_required: Decimal;
  quantity_used: Decimal;
  unit_cost: Decimal | null;
  unit_selling_price: Decimal;
  reference_id: string | null;
  notes: string;
}

export interface Operation {
  id: number;
  version: number;
  service_kind: string;
  description: string;
  detailed_description: string;
  cost: Decimal;
  selling_price: Decimal;
  assigned_to_id: number | null;
  assigned_to_name: string | null;
  supplier_id: number | null;
  supplier_name: string | null;
  status: string;
  execution_start_date: string | null;
  completion_date: string | null;
  reference_id: string | null;
  notes: string;
}

export interface Shortage {
  item_internal_code: string;
  item_name: string;
  missing: Decimal;
}

export interface FollowUp {
  id: number;
  number: string;
  title: string;
  status: string;
  request_date: string | null;
}

export interface WorkOrderDetail {
  workorder: WorkOrder;
  total_cost: Decimal;
  total_selling_price: Decimal;
  total_profit: Decimal;
  allowed_transitions: string[];
  allowed_extra_statuses: string[];
  components: Component[];
  services: Operation[];
  stock_shortages: Shortage[];
  followups: FollowUp[];
}

export interface Person {
  id: number;
  name: string;
  lastname: string;
  code_text?: string;
}

export type Body = Record<string, unknown>;

const base = '/workorder/workorders';
const one = (id: number) => `${base}/${id}`;

export const workorderApi = {
  choices: () => apiRequest<WorkOrderChoices>('GET', '/workorder/choices'),
  detail: (id: number) => apiRequest<WorkOrderDetail>('GET', one(id)),
  create: (body: Body) => apiRequest<{ workorder: WorkOrder }>('POST', base, body),
  update: (id: number, body: Body) => apiRequest<unknown>('PUT', one(id), body),
  transition: (id: number, code: string) =>
    apiRequest<WorkOrderDetail>('POST', `${one(id)}/transition/${code}`, {}),
  extraStatus: (id: number, version: number, code: string, note: string, remove: boolean) =>
    apiRequest<WorkOrderDetail>('PUT', `${one(id)}/extra-status`, {
      version,
      extra_status: code,
      note,
      remove,
    }),
  remove: (id: number, note: string) => apiRequest<void>('DELETE', one(id), { note }),
  restore: (id: number) => apiRequest<WorkOrderDetail>('POST', `${one(id)}/restore`, {}),
  addComponent: (id: number, body: Body) => apiRequest('POST', `${one(id)}/components`, body),
  updateComponent: (id: number, cid: number, body: Body) =>
    apiRequest('PUT', `${one(id)}/components/${cid}`, body),
  removeComponent: (id: number, cid: number) =>
    apiRequest<void>('DELETE', `${one(id)}/components/${cid}`),
  addOperation: (id: number, body: Body) => apiRequest('POST', `${one(id)}/services`, body),
  updateOperation: (id: number, sid: number, body: Body) =>
    apiRequest('PUT', `${one(id)}/services/${sid}`, body),
  removeOperation: (id: number, sid: number) =>
    apiRequest<void>('DELETE', `${one(id)}/services/${sid}`),
  operationStep: (id: number, sid: number, code: string) =>
    apiRequest('POST', `${one(id)}/services/${sid}/transition/${code}`, {}),
  assets: () => apiRequest<AssetNode[]>('GET', '/asset/assets'),
  persons: () => fetchAll<Person>('/asset/resources', { type_id: 'RTYPE001' }),
  suppliers: () => fetchAll<Person>('/asset/resources', { type_id: 'RTYPE004' }),
};

export interface BoardLayout {
  id: number;
  version: number;
  name: string;
  /** As stored: read through `readColumns` before use. */
  columns: unknown;
  is_default: boolean;
}

const layouts = '/workorder/board-layouts';

/** The planning board: moving a card and the saved column layouts. */
export const boardApi = {
  boardMove: (id: number, body: Body) =>
    apiRequest<WorkOrderDetail>('POST', `${one(id)}/board-move`, body),
  layouts: () => apiRequest<BoardLayout[]>('GET', layouts),
  createLayout: (body: Body) => apiRequest<BoardLayout>('POST', layouts, body),
  updateLayout: (id: number, body: Body) =>
    apiRequest<BoardLayout>('PUT', `${layouts}/${id}`, body),
  makeDefault: (id: number) => apiRequest<BoardLayout>('POST', `${layouts}/${id}/default`, {}),
  deleteLayout: (id: number) => apiRequest<void>('DELETE', `${layouts}/${id}`),
};
