// The purchasing documents' server calls and the kinds this screen keeps: paths and shapes in one
// place. The calls every document kind shares come from the business-documents widgets.
import { apiRequest, queryString } from '../core/api';
import {
  documentApi,
  type DocumentDetail,
  type DocumentHeader,
} from '../core/business-documents/api';
import type { Choices, Decimal, DocumentKind } from '../core/business-documents/kind';
import { fetchAll } from '../core/records/paging';
import { userCan, type User } from '../core/session';
import { loadWorkOrderOptions, type WorkOrderOption } from '../workorder/options';

const ACTION_LABELS: Readonly<Record<string, string>> = {
  DRAFT: 'Riporta in bozza',
  SUBMITTED: 'Invia per approvazione',
  CANCELLED: 'Annulla',
  REQUESTED: 'Segna richiesta',
  RECEIVED: 'Segna ricevuta',
  ACCEPTED: 'Accetta',
  REJECTED: 'Rifiuta',
  EXPIRED: 'Segna scaduta',
  SENT: 'Invia al fornitore',
  CONFIRMED: 'Conferma',
  REGISTERED: 'Registra',
  PAID: 'Segna pagata',
};

const COMMON = {
  numberField: 'number',
  app: 'purchasing',
  party: 'supplier',
  actionLabels: ACTION_LABELS,
  searchPlaceholder: 'Cerca numero, titolo, fornitore…',
} as const;

export const REQUEST: DocumentKind = {
  ...COMMON,
  id: 'request',
  collection: '/purchasing/requests',
  prefix: 'purchasing.request',
  label: "Richiesta d'acquisto",
  plural: 'Richieste',
  newTitle: "Nuova richiesta d'acquisto",
  member: 'request',
  dateField: 'request_date',
  dateLabel: 'Data richiesta',
  historyModel: 'PurchaseRequest',
  attachmentEntity: 'purchaserequest',
  printKind: 'purchaserequest',
  statusChoice: 'request_statuses',
  paneId: 'purchasing-request',
  hasParty: false,
  partyNameField: 'requester_name',
};

export const QUOTE: DocumentKind = {
  ...COMMON,
  id: 'quote',
  collection: '/purchasing/quotes',
  prefix: 'purchasing.quote',
  label: 'Offerta fornitore',
  plural: 'Offerte',
  newTitle: 'Nuova offerta fornitore',
  member: 'quote',
  dateField: 'issue_date',
  dateLabel: 'Data offerta',
  historyModel: 'PurchaseQuote',
  attachmentEntity: 'purchasequote',
  printKind: 'purchasequote',
  statusChoice: 'quote_statuses',
  paneId: 'purchasing-quote',
};

export const ORDER: DocumentKind = {
  ...COMMON,
  id: 'order',
  collection: '/purchasing/orders',
  prefix: 'purchasing.purchaseorder',
  label: "Ordine d'acquisto",
  plural: 'Ordini',
  newTitle: "Nuovo ordine d'acquisto",
  member: 'order',
  dateField: 'order_date',
  dateLabel: 'Data ordine',
  historyModel: 'PurchaseOrder',
  attachmentEntity: 'purchaseorder',
  printKind: 'purchaseorder',
  statusChoice: 'order_statuses',
  paneId: 'purchasing-order',
};

export const KINDS = { request: REQUEST, quote: QUOTE, order: ORDER } as const;
export type KindId = keyof typeof KINDS;

export interface PurchasingChoices {
  request_statuses: Choices;
  quote_statuses: Choices;
  order_statuses: Choices;
  priorities: Choices;
  vat_regimes: Choices;
  vat_rates: Choices;
  line_types: Choices;
  units_of_measure: Choices;
  [list: string]: Choices | undefined;
}

const CHOICE_LISTS = [
  'request_statuses',
  'quote_statuses',
  'order_statuses',
  'priorities',
  'vat_regimes',
  'vat_rates',
  'line_types',
  'units_of_measure',
] as const;

/** A purchasing header with the members these screens read. */
export interface PurchaseHeader extends DocumentHeader {
  number?: string;
  supplier_name?: string;
  supplier_address?: string | null;
  requester_name?: string | null;
  vat_rate?: Decimal | null;
  workorder_id?: number | null;
  workorder_number?: string | null;
  payment_term_name?: string | null;
  request_number?: string | null;
  order_number?: string | null;
  needed_by?: string | null;
  priority?: string | null;
  root_number?: string | null;
  revision?: number | null;
  is_expired?: boolean;
  expected_date?: string | null;
  quantity_received?: Decimal | null;
  quantity_ordered?: Decimal | null;
  is_overdue?: boolean;
}

export type PurchaseDetail = DocumentDetail<PurchaseHeader>;

/** A row of the quote tables (a request's quotes, a quote's revisions and competitors). */
export interface QuoteRow {
  id: number;
  number: string;
  supplier_name?: string | null;
  revision?: number | null;
  status: string;
  issue_date?: string | null;
  validity_date?: string | null;
  subtotal?: Decimal | null;
  total?: Decimal | null;
  total_with_vat?: Decimal | null;
}

/** An offer of one quote for one row: a pair of amounts, or null when the quote lacks the row. */
export type Offer = readonly [Decimal, Decimal] | null;

export interface Comparison {
  quotes: Array<{ id: number; supplier_name: string; number: string; status: string }>;
  rows: Array<{ description: string; quantity: Decimal; offers: Offer[] }>;
  totals: Decimal[];
  cheapest: number | null;
}

/** A supplier: the registry resource and its purchasing profile. */
export interface Supplier {
  resource_id: number;
  code: string;
  name: string;
  cf_piva?: string | null;
  city?: string | null;
  email?: string | null;
  phone?: string | null;
  open_orders?: number;
  item_codes?: number | null;
  profile_id?: number | null;
  version?: number | null;
  payment_method_id?: number | null;
  payment_term_id?: number | null;
  currency_id?: number | null;
  lead_time_days?: number | null;
  default_vat_regime?: string | null;
  notes?: string | null;
  is_active?: boolean | null;
}

export interface Named {
  id: number;
  name: string;
  is_active?: boolean;
}

export interface PaymentTerm extends Named {
  days: number;
  end_of_month?: boolean;
}

export interface Currency {
  id: number;
  symbol: string;
  text: string;
}

export type { WorkOrderOption } from '../workorder/options';

/** What the forms pick from; each list is empty when it failed or is not the user's. */
export interface PurchasingLookups {
  suppliers: Supplier[];
  paymentMethods: Named[];
  paymentTerms: PaymentTerm[];
  warehouses: Named[];
  workorders: WorkOrderOption[];
}

export interface WarehouseItem {
  id: number;
  internal_code: string;
  name: string;
  total_stock: Decimal | null;
  unit_cost?: Decimal | null;
  um_symbol?: string | null;
}

/** A purchase line still open for an item ("In acquisto"). */
export interface OpenLine {
  number: string;
  quantity: Decimal;
  status: string;
  /** The line's own unit, when the item has no symbol. */
  unit_of_measure?: string | null;
}

/** The reply of the calls that make a request: its header and its lines. */
export interface MadeRequest {
  request: { id?: number; number: string };
  lines?: unknown[];
}

/** A request linked to a work order, as its tab lists it. */
export interface LinkedRequest {
  id: number;
  number: string;
  title?: string | null;
  source?: string | null;
  status: string;
  request_date?: string | null;
  lines_count?: number | null;
  total_with_vat?: Decimal | null;
}

const emptyOnFailure = <T>(load: () => Promise<T[]>) => load().catch(() => [] as T[]);

export const documents = {
  request: documentApi<PurchaseHeader>(REQUEST),
  quote: documentApi<PurchaseHeader>(QUOTE),
  order: documentApi<PurchaseHeader>(ORDER),
};

type Reply = Record<string, unknown>;

export const purchasingApi = {
  choices: async (): Promise<PurchasingChoices> => {
    const reply = await apiRequest<Partial<PurchasingChoices>>('GET', '/purchasing/choices');
    // A list the server does not send is an empty one, never a broken screen.
    const lists = Object.fromEntries(CHOICE_LISTS.map((name) => [name, reply[name] ?? []]));
    return { ...reply, ...lists } as PurchasingChoices;
  },
  lookups: async (user: User | null): Promise<PurchasingLookups> => {
    const can = (code: string) => userCan(user, code);
    const settings = can('sales.settings.read');
    const [suppliers, paymentMethods, paymentTerms, warehouses, workorders] = await Promise.all([
      can('purchasing.supplier.read')
        ? emptyOnFailure(() => fetchAll<Supplier>('/purchasing/suppliers', {}))
        : [],
      settings ? emptyOnFailure(() => fetchAll<Named>('/sales/payment-methods', {})) : [],
      settings ? emptyOnFailure(() => fetchAll<PaymentTerm>('/sales/payment-terms', {})) : [],
      can('warehouse.warehouse.read')
        ? emptyOnFailure(() => fetchAll<Named>('/warehouse/warehouses', {}))
        : [],
      can('workorder.workorder.read') ? emptyOnFailure(() => loadWorkOrderOptions()) : [],
    ]);
    return { suppliers, paymentMethods, paymentTerms, warehouses, workorders };
  },
  approve: (id: number, notes: string) =>
    apiRequest('POST', `/purchasing/requests/${id}/approve`, { notes }),
  reject: (id: number, notes: string) =>
    apiRequest('POST', `/purchasing/requests/${id}/reject`, { notes }),
  comparison: (id: number) =>
    apiRequest<Comparison | null>('GET', `/purchasing/requests/${id}/comparison`),
  fromReorder: (itemIds?: number[]) =>
    apiRequest<MadeRequest>(
      'POST',
      '/purchasing/requests/from-reorder',
      itemIds ? { item_ids: itemIds } : {},
    ),
  fromWorkOrder: (id: number, body: { component_ids?: number[]; service_ids?: number[] } = {}) =>
    apiRequest<MadeRequest>('POST', `/purchasing/requests/from-workorder/${id}`, body),
  quoteFromRequest: (id: number, supplier: number) =>
    apiRequest<Reply>('POST', `/purchasing/quotes/from-request/${id}`, {
      supplier_resource_id: supplier,
    }),
  orderFromRequest: (id: number, supplier: number) =>
    apiRequest<Reply>('POST', `/purchasing/orders/from-request/${id}`, {
      supplier_resource_id: supplier,
    }),
  revision: (id: number) => apiRequest<Reply>('POST', `/purchasing/quotes/${id}/revision`),
  orderFromQuote: (id: number) =>
    apiRequest<Reply>('POST', `/purchasing/orders/from-quote/${id}`, {}),
  openLines: (itemId: number) =>
    apiRequest<OpenLine[]>('GET', `/purchasing/items/${itemId}/open-lines`),
  linkedRequests: (workorderId: number) =>
    fetchAll<LinkedRequest>('/purchasing/requests', { workorder_id: String(workorderId) }),
  warehouseItems: async (q: string) =>
    (
      await apiRequest<WarehouseItem[]>(
        'GET',
        `/warehouse/items${queryString({ q, only_active: true })}`,
      )
    ).slice(0, 20),
  suppliers: (q: string) =>
    apiRequest<Supplier[]>('GET', `/purchasing/suppliers${queryString({ q })}`),
  saveProfile: (resourceId: number, body: Record<string, unknown>) =>
    apiRequest<Supplier>('PUT', `/purchasing/suppliers/${resourceId}/profile`, body),
  removeProfile: (resourceId: number) =>
    apiRequest<void>('DELETE', `/purchasing/suppliers/${resourceId}/profile`),
  currencies: () => fetchAll<Currency>('/asset/currencies', {}),
};
