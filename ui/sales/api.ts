// The sales documents' server calls and the two kinds this screen keeps: paths and shapes in one
// place. The shared calls of every document kind come from the business-documents widgets.
import { apiRequest, queryString } from '../core/api';
import {
  documentApi,
  type DocumentDetail,
  type DocumentHeader,
} from '../core/business-documents/api';
import type {
  Choices,
  Decimal,
  DocumentKind,
  PartyResource,
} from '../core/business-documents/kind';
import { fetchAll } from '../core/records/paging';
import { userCan, type User } from '../core/session';
import { loadWorkOrderOptions, type WorkOrderOption } from '../workorder/options';

export const QUOTE: DocumentKind = {
  id: 'quote',
  collection: '/sales/quotes',
  prefix: 'sales.quote',
  label: 'Preventivo',
  plural: 'Preventivi',
  newTitle: 'Nuovo preventivo',
  member: 'quote',
  numberField: 'quote_number',
  dateField: 'issue_date',
  dateLabel: 'Emissione',
  app: 'sales',
  historyModel: 'Quote',
  attachmentEntity: 'quote',
  printKind: 'quote',
  statusChoice: 'quote_statuses',
  paneId: 'sales-quote',
  party: 'customer',
};

export const ORDER: DocumentKind = {
  id: 'order',
  collection: '/sales/orders',
  prefix: 'sales.salesorder',
  label: 'Ordine',
  plural: 'Ordini',
  newTitle: 'Nuovo ordine',
  member: 'order',
  numberField: 'order_number',
  dateField: 'order_date',
  dateLabel: 'Data ordine',
  app: 'sales',
  historyModel: 'SalesOrder',
  attachmentEntity: 'salesorder',
  printKind: 'salesorder',
  statusChoice: 'sales_order_statuses',
  paneId: 'sales-order',
  party: 'customer',
  reopenFrom: 'COMPLETED',
};

export interface SalesChoices {
  quote_statuses: Choices;
  sales_order_statuses: Choices;
  sales_order_extra_statuses: Choices;
  line_types: Choices;
  vat_rates: Choices;
  vat_regimes: Choices;
  [list: string]: Choices | undefined;
}

const CHOICE_LISTS = [
  'quote_statuses',
  'sales_order_statuses',
  'sales_order_extra_statuses',
  'line_types',
  'vat_rates',
  'vat_regimes',
] as const;

export interface ExtraNote {
  note: string;
  set_by?: string | null;
  set_at?: string | null;
}

/** A quote or order header with the members this screen reads. */
export interface SalesHeader extends DocumentHeader {
  customer_name?: string;
  customer_address?: string;
  vat_rate?: Decimal | null;
  workorder_id?: number | null;
  payment_term_name?: string | null;
  payment_method_name?: string | null;
  // quotes
  quote_number?: string;
  revision?: number;
  root_number?: string | null;
  is_expired?: boolean;
  validity_date?: string | null;
  // orders
  order_number?: string;
  extra_statuses?: string[] | null;
  extra_status_notes?: Record<string, ExtraNote> | null;
}

export type SalesDetail = DocumentDetail<SalesHeader>;

export interface Revision {
  id: number;
  quote_number: string;
  revision: number;
  status: string;
  issue_date: string | null;
  total_with_vat: Decimal | null;
}

export interface OrderInvoice {
  id: number;
  invoice_number: string;
  legal_number: string | null;
  invoice_type: string;
  status: string;
  issue_date: string | null;
  due_date: string | null;
  total_with_vat: Decimal | null;
  remaining_amount: Decimal | null;
}

/** Customers are registry resources of the company type. */
export type Customer = PartyResource;

export interface PaymentTerm {
  id: number;
  name: string;
  days: number;
  end_of_month: boolean;
  is_active: boolean;
}

export interface Named {
  id: number;
  name: string;
  is_active?: boolean;
}

export type { WorkOrderOption } from '../workorder/options';

/** What the header form picks from; each list is empty when it failed or is not the user's. */
export interface SalesLookups {
  customers: Customer[];
  paymentMethods: Named[];
  paymentTerms: PaymentTerm[];
  templates: Named[];
  workorders: WorkOrderOption[];
}

export interface WarehouseItem {
  id: number;
  internal_code: string;
  name: string;
  total_stock: Decimal | null;
}

export interface WoComponent {
  id: number;
  procurement: string;
  item_name: string | null;
  item_internal_code: string | null;
  description: string;
  quantity_required: Decimal;
  um_symbol: string | null;
  unit_selling_price: Decimal;
}

export interface WoOperation {
  id: number;
  service_kind: string;
  description: string;
  selling_price: Decimal;
}

export interface WorkOrderLines {
  workorder: WorkOrderOption;
  components: WoComponent[];
  services: WoOperation[];
}

const emptyOnFailure = <T>(load: () => Promise<T[]>) => load().catch(() => [] as T[]);

export const quotes = documentApi<SalesHeader>(QUOTE);
export const orders = documentApi<SalesHeader>(ORDER);

export const salesApi = {
  choices: async (): Promise<SalesChoices> => {
    const reply = await apiRequest<Partial<SalesChoices>>('GET', '/sales/choices');
    // A list the server does not send yet is an empty one, never a broken screen.
    const lists = Object.fromEntries(CHOICE_LISTS.map((name) => [name, reply[name] ?? []]));
    return { ...reply, ...lists } as SalesChoices;
  },
  lookups: async (user: User | null): Promise<SalesLookups> => {
    const can = (code: string) => userCan(user, code);
    const settings = can('sales.settings.read');
    // Price lists are not kept by the server yet: no list is offered for them.
    const [customers, paymentMethods, paymentTerms, templates, workorders] = await Promise.all([
      emptyOnFailure(() => fetchAll<Customer>('/asset/resources', { type_id: 'RTYPE003' })),
      settings ? emptyOnFailure(() => fetchAll<Named>('/sales/payment-methods', {})) : [],
      settings ? emptyOnFailure(() => fetchAll<PaymentTerm>('/sales/payment-terms', {})) : [],
      settings ? emptyOnFailure(() => fetchAll<Named>('/sales/templates', {})) : [],
      can('workorder.workorder.read') ? emptyOnFailure(() => loadWorkOrderOptions()) : [],
    ]);
    return { customers, paymentMethods, paymentTerms, templates, workorders };
  },
  revision: (id: number) =>
    apiRequest<Record<string, unknown>>('POST', `/sales/quotes/${id}/revision`),
  orderFromQuote: (id: number) =>
    apiRequest<Record<string, unknown>>('POST', `/sales/orders/from-quote/${id}`, {}),
  quoteFromWorkOrder: (id: number) =>
    apiRequest<{ quote: SalesHeader }>('POST', `/sales/quotes/from-workorder/${id}`, {}),
  orderFromWorkOrder: (id: number) =>
    apiRequest<{ order: SalesHeader }>('POST', `/sales/orders/from-workorder/${id}`, {}),
  extraStatus: (id: number, version: number, code: string, note: string, remove: boolean) =>
    apiRequest('PUT', `/sales/orders/${id}/extra-status`, {
      version,
      extra_status: code,
      note,
      remove,
    }),
  removeOrder: (id: number, note: string) =>
    apiRequest<void>('DELETE', `/sales/orders/${id}`, { note }),
  restoreOrder: (id: number) => apiRequest('POST', `/sales/orders/${id}/restore`, {}),
  linesFromWorkOrders: (kind: DocumentKind, id: number, components: number[], services: number[]) =>
    apiRequest('POST', `${kind.collection}/${id}/lines/from-workorders`, {
      component_ids: components,
      service_ids: services,
    }),
  warehouseItems: async (q: string) =>
    (
      await apiRequest<WarehouseItem[]>(
        'GET',
        `/warehouse/items${queryString({ q, only_active: true })}`,
      )
    ).slice(0, 20),
  findWorkOrders: (q: string) =>
    apiRequest<WorkOrderOption[]>(
      'GET',
      `/workorder/workorders${queryString({ q, exclude_extra_status: 'CANCELLED', limit: 100 })}`,
    ),
  workOrder: (id: number) => apiRequest<WorkOrderLines>('GET', `/workorder/workorders/${id}`),
  /** Every document of the collection taken from the work order (header or lines), all pages. */
  linkedTo: <Row>(collection: string, workorderId: number) =>
    fetchAll<Row>(collection, { workorder_id: String(workorderId) }),
};
