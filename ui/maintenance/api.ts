// The maintenance calls: requests, schedules, meters, signed reports and the asset cost history.
// Paths and shapes in one place.
import { apiRequest } from '../core/api';
import { fetchAll, type ListParams } from '../core/records/paging';
import type { Body, Decimal, WorkOrderDetail } from '../workorder/api';

export interface WorkRequest {
  id: number;
  version: number;
  number: string;
  status: string;
  title: string;
  description: string;
  workorder_type: string;
  priority: string;
  asset_location_id: number | null;
  asset_code: string | null;
  asset_description: string | null;
  asset_functional_location: string | null;
  requested_by_id: number | null;
  requested_by_name: string | null;
  requester_name: string | null;
  created_by_username: string | null;
  created_at: string | null;
  decided_by_username: string | null;
  decided_at: string | null;
  decision_notes: string | null;
  workorder_number: string | null;
  workorder_status: string | null;
}

export interface Schedule {
  id: number;
  version: number;
  name: string;
  description: string;
  is_active: boolean;
  trigger_kind: string;
  frequency: string;
  start_date: string;
  meter_id: number | null;
  meter_interval: Decimal;
  meter_warning: Decimal;
  asset_id: number | null;
  asset_code: string | null;
  asset_description: string | null;
  workorder_type: string;
  maintenance_type: string | null;
  title: string;
  workorder_description: string;
  priority: string;
  contract_id: number | null;
  contract_number: string | null;
  contract_title: string | null;
  next_execution: string | null;
  last_execution: string | null;
  generated_count: number;
}

export interface TemplateComponent {
  id: number;
  item_internal_code: string;
  item_name: string;
  procurement: string;
  quantity: Decimal;
}

export interface TemplateOperation {
  id: number;
  description: string;
  service_kind: string;
  cost: Decimal;
  selling_price: Decimal;
}

export interface GeneratedWorkOrder {
  id: number;
  number: string;
  title: string;
  status: string;
  request_date: string | null;
}

export interface ScheduleDetail {
  schedule: Schedule;
  components: TemplateComponent[];
  services: TemplateOperation[];
  generated: GeneratedWorkOrder[];
}

export interface Meter {
  id: number;
  name: string;
  unit: string;
  current_value: Decimal;
  current_at: string | null;
  is_active: boolean;
  next_due_in: Decimal | null;
}

export interface Reading {
  id: number;
  read_at: string;
  value: Decimal;
  is_reset: boolean;
  notes: string;
  recorded_by_name: string | null;
}

export interface MeterDetail {
  meter: Meter;
  readings: Reading[];
  schedules: Array<{ name: string; meter_interval: Decimal; meter_last_value: Decimal }>;
}

export interface SignedReport {
  id: number;
  report_number: string;
  signed_at: string;
  outcome: string;
  customer_comments: string;
  customer_name: string;
  customer_role: string;
  technician_name: string;
  customer_signed: boolean;
  technician_signed: boolean;
}

export interface YearCosts {
  year: number;
  workorders: number;
  materials: Decimal;
  services: Decimal;
  cost: Decimal;
  /** Null while no invoice is linked to work orders on this server. */
  supplier_invoices: Decimal | null;
  revenue: Decimal | null;
  downtime_h: Decimal;
}

export interface WorkOrderCosts {
  id: number;
  date: string | null;
  number: string;
  title: string;
  asset_code: string | null;
  maintenance_type: string | null;
  materials: Decimal;
  services: Decimal;
  supplier_invoices: Decimal | null;
  revenue: Decimal | null;
  downtime_h: Decimal;
}

export interface AssetCosts {
  totals: {
    workorders: number;
    corrective: number;
    cost: Decimal;
    supplier_invoices: Decimal | null;
    revenue: Decimal | null;
    downtime_h: Decimal;
  };
  by_year: YearCosts[];
  workorders: WorkOrderCosts[];
}

export interface ItemOption {
  id: number;
  internal_code: string;
  name: string;
}

const requests = '/workorder/requests';
const schedules = '/workorder/schedules';
const meters = '/workorder/meters';

export const maintenanceApi = {
  requests: (params: ListParams) => fetchAll<WorkRequest>(requests, params),
  createRequest: (body: Body) => apiRequest<WorkRequest>('POST', requests, body),
  updateRequest: (id: number, body: Body) =>
    apiRequest<WorkRequest>('PUT', `${requests}/${id}`, body),
  deleteRequest: (id: number) => apiRequest<void>('DELETE', `${requests}/${id}`),
  reopenRequest: (id: number) => apiRequest('POST', `${requests}/${id}/reopen`, {}),
  rejectRequest: (id: number, reason: string) =>
    apiRequest('POST', `${requests}/${id}/reject`, { reason }),
  /** The reply wraps the new work order's detail. */
  convertRequest: (id: number, body: Body) =>
    apiRequest<{ workorder: WorkOrderDetail }>('POST', `${requests}/${id}/convert`, body),

  schedules: () => fetchAll<Schedule>(schedules, {}),
  schedule: (id: number) => apiRequest<ScheduleDetail>('GET', `${schedules}/${id}`),
  createSchedule: (body: Body) => apiRequest<ScheduleDetail>('POST', schedules, body),
  updateSchedule: (id: number, body: Body) => apiRequest('PUT', `${schedules}/${id}`, body),
  deleteSchedule: (id: number) => apiRequest<void>('DELETE', `${schedules}/${id}`),
  // Sent without a body, as the server takes it.
  execute: (id: number) => apiRequest('POST', `${schedules}/${id}/execute`),
  addTemplateComponent: (id: number, body: Body) =>
    apiRequest('POST', `${schedules}/${id}/components`, body),
  removeTemplateComponent: (id: number, cid: number) =>
    apiRequest<void>('DELETE', `${schedules}/${id}/components/${cid}`),
  addTemplateOperation: (id: number, body: Body) =>
    apiRequest('POST', `${schedules}/${id}/services`, body),
  removeTemplateOperation: (id: number, sid: number) =>
    apiRequest<void>('DELETE', `${schedules}/${id}/services/${sid}`),
  items: () => fetchAll<ItemOption>('/warehouse/items', { only_active: 'true' }),

  meters: (assetId: number) => fetchAll<Meter>(meters, { asset_id: String(assetId) }),
  meter: (id: number) => apiRequest<MeterDetail>('GET', `${meters}/${id}`),
  createMeter: (body: Body) => apiRequest<MeterDetail>('POST', meters, body),
  deleteMeter: (id: number) => apiRequest<void>('DELETE', `${meters}/${id}`),
  addReading: (id: number, body: Body) =>
    apiRequest<{ generated?: string[] }>('POST', `${meters}/${id}/readings`, body),
  deleteReading: (id: number, rid: number) =>
    apiRequest<void>('DELETE', `${meters}/${id}/readings/${rid}`),

  reports: (workorderId: number) =>
    apiRequest<SignedReport[]>('GET', `/workorder/workorders/${workorderId}/reports`),
  createReport: (workorderId: number, body: Body) =>
    apiRequest<SignedReport>('POST', `/workorder/workorders/${workorderId}/reports`, body),
  deleteReport: (id: number) => apiRequest<void>('DELETE', `/workorder/reports/${id}`),

  assetCosts: (assetId: number, children: boolean) =>
    apiRequest<AssetCosts>(
      'GET',
      `/workorder/asset-costs/${assetId}${children ? '?children=true' : ''}`,
    ),
};
