// The purchasing screen's own rules: what the lists ask, how a supplier fills a document, which
// buttons a document offers, how its lines and header travel, how the comparison reads. Amounts,
// transitions and approvals stay the server's.
import type { Body } from '../core/business-documents/api';
import {
  dateText,
  documentFileName,
  emptyParty,
  idOrNull,
  lineBody,
  newLine,
  todayUtc,
  vatNumberOf,
  type Choices,
  type Decimal,
  type DocumentKind,
  type LineForm,
  type PartySnapshot,
} from '../core/business-documents/kind';
import type { ItemHit } from '../core/business-documents/LineEditor';
import { statusParams } from '../core/business-documents/list';
import { formatMoney, formatNumber } from '../core/format';
import { translate } from '../core/lang';
import { decimalInputText } from '../core/numbers';
import type { ListParams } from '../core/records/paging';
import type { User } from '../core/session';
import { userCan } from '../core/session';
import type {
  Comparison,
  OpenLine,
  PaymentTerm,
  PurchaseDetail,
  PurchaseHeader,
  Supplier,
  WarehouseItem,
} from './api';

// ---- lists ----------------------------------------------------------------------------------

export interface ListFilter {
  q: string;
  status: readonly string[];
  deleted: boolean;
  /** Orders only: those still awaiting goods. */
  awaiting: boolean;
  /** Quotes only: the latest revision of each. */
  latest: boolean;
}

export function listParams(kind: DocumentKind, statuses: Choices, f: ListFilter): ListParams {
  return {
    q: f.q,
    ...statusParams(statuses, f.status),
    include_deleted: f.deleted || undefined,
    awaiting: (kind.id === 'order' && f.awaiting) || undefined,
    only_latest: (kind.id === 'quote' && f.latest) || undefined,
    limit: 300,
  };
}

// ---- the supplier snapshot -----------------------------------------------------------------

/** "{code} {name}", with the supplier's lead time when it has one. */
export function supplierOption(s: Supplier): string {
  const lead = s.lead_time_days ? ` · ${s.lead_time_days} gg` : '';
  return `${s.code} ${s.name}${lead}`;
}

/**
 * Choosing a supplier takes only what its row carries and leaves the name empty, so that the
 * server copies the supplier's complete data on save; "— manuale —" (no supplier) keeps what was
 * typed and unlinks it.
 */
export function pickSupplier(
  current: PartySnapshot,
  supplier: Supplier | undefined,
): PartySnapshot {
  if (!supplier) return { ...current, supplier_resource_id: null };
  const taxId = (supplier.cf_piva ?? '').trim();
  return {
    ...emptyParty('supplier'),
    supplier_resource_id: supplier.resource_id,
    supplier_city: supplier.city ?? '',
    supplier_email: supplier.email ?? '',
    supplier_phone: supplier.phone ?? '',
    supplier_vat: vatNumberOf(taxId),
    supplier_fiscal_code: taxId,
  };
}

/**
 * The line under the picker once a supplier is chosen (or changed) and not yet saved: the server
 * copies its whole record on save, over what the fields hold.
 */
export function copyNote(
  party: PartySnapshot,
  suppliers: readonly Supplier[],
  header: Readonly<Record<string, unknown>> | null = null,
): string | null {
  const linked = party.supplier_resource_id;
  if (linked === null || linked === undefined) return null;
  if (header && header.supplier_resource_id === linked) return null;
  const chosen = suppliers.find((s) => s.resource_id === Number(linked));
  return chosen
    ? translate('I dati di {name} verranno copiati al salvataggio.', { name: chosen.name })
    : null;
}

/** "30 gg FM": a term in a select. */
export function paymentTermLabel(term: PaymentTerm): string {
  const values = { name: term.name, days: term.days };
  return term.end_of_month
    ? translate('{name} ({days} gg FM)', values)
    : translate('{name} ({days} gg)', values);
}

// ---- the header -----------------------------------------------------------------------------

const SUPPLIER_FIELDS = [
  'terms_and_conditions',
  'vat_regime',
  'vat_exemption_note',
  'payment_method_id',
  'payment_term_id',
  'supplier_reference',
];
const OWN: Readonly<Record<string, readonly string[]>> = {
  request: ['request_date', 'needed_by', 'priority', 'asset_id'],
  quote: ['issue_date', 'validity_date', 'vat_rate', 'purchase_request_id'],
  order: [
    'order_date',
    'expected_date',
    'destination_warehouse_id',
    'destination_asset_id',
    'quote_id',
    'purchase_request_id',
  ],
};
const IDS = new Set([
  'payment_method_id',
  'payment_term_id',
  'workorder_id',
  'asset_id',
  'destination_asset_id',
  'destination_warehouse_id',
  'quote_id',
  'purchase_request_id',
]);
const DATES = new Set([
  'request_date',
  'needed_by',
  'issue_date',
  'validity_date',
  'order_date',
  'expected_date',
]);
/** Codes left unchosen travel as null. */
const CODES = new Set(['vat_regime', 'vat_rate']);

export type Values = Record<string, string>;

function fieldsOf(kind: DocumentKind): string[] {
  const own = OWN[kind.id] ?? [];
  return kind.hasParty === false
    ? ['title', 'notes', 'workorder_id', ...own]
    : ['title', 'notes', 'workorder_id', ...SUPPLIER_FIELDS, ...own];
}

/** The form's values: the header's, or a new document's defaults (today, priority MEDIUM). */
export function initialValues(
  kind: DocumentKind,
  header: PurchaseHeader | null,
  now = new Date(),
): Values {
  const values: Values = {};
  const source: Record<string, unknown> = header ?? {};
  for (const key of fieldsOf(kind)) {
    const v = source[key];
    values[key] = DATES.has(key) ? dateText(v) : v === null || v === undefined ? '' : String(v);
  }
  if (!header) {
    values[kind.dateField] = todayUtc(now);
    if (kind.id === 'request') values.priority = 'MEDIUM';
  }
  return values;
}

export function headerBody(kind: DocumentKind, values: Values, party: PartySnapshot | null): Body {
  const body: Body = party ? { ...party } : {};
  for (const key of fieldsOf(kind)) {
    const v = values[key] ?? '';
    if (IDS.has(key)) body[key] = idOrNull(v);
    else if (DATES.has(key) || CODES.has(key)) body[key] = v === '' ? null : v;
    else body[key] = v;
  }
  return body;
}

// ---- lines ----------------------------------------------------------------------------------

/** A new purchase line: price and rate empty, so that the server applies the item's and the document's. */
export function newPurchaseLine(): LineForm {
  return {
    ...newLine(null),
    unit_price: '',
    vat_rate: '',
    unit_of_measure: 'PZ',
    needed_by: '',
  };
}

const blankToNull = (v: string | undefined) => (v === undefined || v === '' ? null : v);

/** What the server gets for a purchase line: empties as null, no price-list or work-order links. */
export function purchaseLineBody(form: LineForm): Body {
  const body = lineBody(form);
  delete body.price_list_item_id;
  delete body.workorder_component_id;
  delete body.workorder_service_id;
  return {
    ...body,
    unit_price: blankToNull(body.unit_price as string),
    vat_rate: blankToNull(form.vat_rate),
    unit_of_measure: blankToNull(form.unit_of_measure),
    needed_by: blankToNull(form.needed_by),
  };
}

/** A warehouse item makes the line a component of it, at the item's cost and unit. */
export function purchaseItemHit(item: WarehouseItem): ItemHit {
  const cost = item.unit_cost ?? 0;
  return {
    key: `w${item.id}`,
    label: translate('{code} {name} (giac. {stock}, costo {cost})', {
      code: item.internal_code,
      name: item.name,
      stock: formatNumber(item.total_stock),
      cost: formatMoney(cost),
    }),
    apply: (form) => ({
      ...form,
      item_id: String(item.id),
      description: item.name,
      line_type: 'COMPONENT',
      unit_price: decimalInputText(cost),
      unit_of_measure: (item.um_symbol ?? '').toUpperCase() || 'PZ',
    }),
  };
}

// ---- the detail's buttons -------------------------------------------------------------------

/** The document-specific buttons a detail offers this user now. */
export interface DetailButtons {
  approve: boolean;
  requestQuote: boolean;
  orderDirectly: boolean;
  revision: boolean;
  orderFromQuote: boolean;
  refreshSupplier: boolean;
}

export function detailButtons(
  kind: DocumentKind,
  detail: PurchaseDetail,
  user: User | null,
): DetailButtons {
  const can = (code: string) => userCan(user, code);
  const doc = detail.header;
  const alive = doc.deleted !== true;
  const open = doc.status !== 'CANCELLED' && doc.status !== 'REJECTED';
  const isRequest = kind.id === 'request';
  const isQuote = kind.id === 'quote';
  return {
    approve: isRequest && detail.reply.approvable === true && can('purchasing.request.approve'),
    requestQuote: isRequest && alive && open && can('purchasing.quote.create'),
    // Only an approved request is ordered: once ORDERED the server refuses a second order, so a
    // double click never gives two, and the button would only lead to that refusal.
    orderDirectly: isRequest && doc.status === 'APPROVED' && can('purchasing.purchaseorder.create'),
    revision: isQuote && alive && can('purchasing.quote.create'),
    orderFromQuote: isQuote && alive && open && can('purchasing.purchaseorder.create'),
    refreshSupplier: kind.hasParty !== false && detail.editable && can(`${kind.prefix}.update`),
  };
}

/** A purchasing document's number as a file name: every "#" and "/" becomes "-". */
export function purchaseFileName(number: string, extension = '.pdf'): string {
  return documentFileName(number, extension, '#');
}

// ---- the comparison -------------------------------------------------------------------------

export interface ComparisonCell {
  /** The pair's second amount, shown first. */
  main: string;
  /** The pair's first amount, in parentheses and small. */
  aside: string;
}

export interface ComparisonView {
  columns: Array<{
    id: number;
    supplier: string;
    caption: string;
    total: string;
    cheapest: boolean;
  }>;
  rows: Array<{ description: string; quantity: string; cells: Array<ComparisonCell | null> }>;
}

const money = (v: Decimal | null | undefined) => formatMoney(v ?? 0);

/** The comparison as the table shows it: one column per quote, the cheapest one marked. */
export function comparisonView(c: Comparison, statuses: Choices): ComparisonView {
  const statusLabel = (code: string) => statuses.find(([s]) => s === code)?.[1] ?? code;
  return {
    columns: c.quotes.map((q, i) => ({
      id: q.id,
      supplier: q.supplier_name,
      caption: `${q.number} · ${statusLabel(q.status)}`,
      total: money(c.totals[i]),
      cheapest: c.cheapest === i,
    })),
    rows: c.rows.map((r) => ({
      description: r.description,
      quantity: formatNumber(r.quantity),
      cells: c.quotes.map((_, i) => {
        const offer = r.offers[i];
        return offer ? { main: money(offer[1]), aside: money(offer[0]) } : null;
      }),
    })),
  };
}

// ---- the item detail ------------------------------------------------------------------------

/** "In acquisto: RDA-2026.0001 (4 pz, SUBMITTED) · …" */
export function openLinesText(
  lines: readonly OpenLine[],
  unit: string,
  number: (v: Decimal) => string,
): string {
  const parts = lines.map((l) => {
    const um = unit || (l.unit_of_measure ?? '');
    return `${l.number} (${number(l.quantity)}${um ? ` ${um}` : ''}, ${l.status})`;
  });
  return translate('In acquisto: {lines}', { lines: parts.join(' · ') });
}
