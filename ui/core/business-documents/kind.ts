// What a kind of priced business document (a quote, an order, a purchase request…) tells the
// shared list, detail, line editor and status buttons about itself, and the rules they share. The
// server computes every amount and decides every transition; nothing here does document
// arithmetic.
import { translate } from '../lang';
import { decimalInputText, requireDecimal } from '../numbers';

/** A server choice list: [code, label] pairs in display order. */
export type Choices = ReadonlyArray<readonly [string, string]>;

export interface DocumentKind {
  /** Document kind as other screens name it ("quote"). */
  id: string;
  /** REST collection ("/sales/quotes"). */
  collection: string;
  /** Permission prefix ("sales.quote"): `.read`, `.create`, `.update`, `.delete` follow. */
  prefix: string;
  /** "Preventivo", "Preventivi". */
  label: string;
  plural: string;
  /** Heading of a new document ("Nuovo preventivo"): the adjective agrees with the label. */
  newTitle: string;
  /** Member of the detail reply that carries the header ("quote"). */
  member: string;
  numberField: string;
  dateField: string;
  dateLabel: string;
  /** Audit application and model of the history panel. */
  app: string;
  historyModel: string;
  /** Entity type of the documents panel. */
  attachmentEntity: string;
  /** Path segment of the server's PDF. */
  printKind: string;
  /** Member of the choices that lists the statuses. */
  statusChoice: string;
  /** Pane id of the list's width. */
  paneId: string;
  /** Prefix of the party snapshot fields ("customer"). */
  party: string;
  /** From this status the move back to IN_PROGRESS reads "Riapri" (orders: COMPLETED). */
  reopenFrom?: string;
  /** The kind's own status action labels, when they differ from the sales ones. */
  actionLabels?: Readonly<Record<string, string>>;
  /** Whether the header carries a party snapshot (a purchase request has none). */
  hasParty?: boolean;
  /** The header member a list row names its party by; `{party}_name` when absent. */
  partyNameField?: string;
  /** The placeholder of the list's search. */
  searchPlaceholder?: string;
}

/** Whether headers of the kind carry a party snapshot: every kind unless it says otherwise. */
export function hasParty(kind: DocumentKind): boolean {
  return kind.hasParty !== false;
}

/** The header member that names the document's party in lists and heads. */
export function partyNameField(kind: DocumentKind): string {
  return kind.partyNameField ?? `${kind.party}_name`;
}

/** The live-update key of a kind's list: its collection without the leading slash. */
export function liveKey(kind: DocumentKind): string {
  return kind.collection.replace(/^\//, '');
}

/**
 * A code shown through its list: the first pair's label (in the interface's language when the
 * dictionary has it), the code itself, "—" when empty.
 */
export function choiceLabel(list: Choices | undefined, code: string | null | undefined): string {
  if (code === null || code === undefined || code === '') return '—';
  const label = list?.find(([c]) => c === code)?.[1];
  return label === undefined ? code : translate(label);
}

const ACTION_LABELS: Readonly<Partial<Record<string, string>>> = {
  DRAFT: 'Riporta in bozza',
  SENT: 'Segna inviato',
  ACCEPTED: 'Accetta',
  REJECTED: 'Rifiuta',
  EXPIRED: 'Segna scaduto',
  CANCELLED: 'Annulla',
  CONFIRMED: 'Conferma',
  IN_PROGRESS: 'In lavorazione',
  COMPLETED: 'Completa',
  ISSUED: 'Emetti',
  PAID: 'Segna pagata',
};

/** The label of the button that moves a document of `kind` in status `current` to `target`. */
export function statusActionLabel(kind: DocumentKind, current: string, target: string): string {
  if (target === 'IN_PROGRESS' && kind.reopenFrom !== undefined && current === kind.reopenFrom) {
    return 'Riapri';
  }
  const labels: Readonly<Partial<Record<string, string>>> = kind.actionLabels ?? ACTION_LABELS;
  return (Object.hasOwn(labels, target) && labels[target]) || target;
}

export function isDangerStatus(target: string): boolean {
  return target === 'CANCELLED' || target === 'REJECTED';
}

/** A document number as a file name: every "/" (and each of `also`) becomes "-". */
export function documentFileName(number: string, extension: string, also = ''): string {
  let name = number.replaceAll('/', '-');
  for (const c of also) name = name.replaceAll(c, '-');
  return `${name}${extension}`;
}

/** Today as the server's date fields take it (the calendar date in UTC). */
export function todayUtc(now = new Date()): string {
  return now.toISOString().slice(0, 10);
}

/** `date` (or today when empty) plus `days`, on the calendar in UTC. */
export function addDays(date: string, days: number, now = new Date()): string {
  const start = date === '' ? todayUtc(now) : date.slice(0, 10);
  const d = new Date(`${start}T00:00:00Z`);
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
}

/** Identifiers typed or chosen in a form: empty becomes null, anything else a number. */
export function idOrNull(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  return Number(value);
}

/** A stored date as a date field shows it (its first ten characters). */
export function dateText(value: unknown): string {
  return typeof value === 'string' ? value.slice(0, 10) : '';
}

/** Decimals arrive as text (or numbers) and go back as typed. */
export type Decimal = string | number;

/** The server's totals of a header: the taxable is `subtotal`, else `total`, else 0. */
export function totalsOf(header: Readonly<Record<string, unknown>>) {
  const taxable = header.subtotal ?? header.total ?? 0;
  return {
    taxable: taxable as Decimal,
    vat: (header.vat_amount ?? null) as Decimal | null,
    total: (header.total_with_vat ?? null) as Decimal | null,
  };
}

// ---- the party snapshot ---------------------------------------------------------------------

/** The snapshot fields after the party prefix, in the form's order. */
export const PARTY_FIELDS = [
  'name',
  'address',
  'street',
  'street_number',
  'zip_code',
  'city',
  'region',
  'province',
  'country',
  'vat',
  'fiscal_code',
  'email',
  'phone',
  'pec',
  'sdi_code',
] as const;

export type PartySnapshot = Record<string, string | number | null>;

/** A new document's snapshot: everything empty, the country Italy. */
export function emptyParty(prefix: string): PartySnapshot {
  const snapshot: PartySnapshot = { [`${prefix}_resource_id`]: null };
  for (const f of PARTY_FIELDS) snapshot[`${prefix}_${f}`] = f === 'country' ? 'IT' : '';
  return snapshot;
}

/** An existing header's snapshot: each field the header has, the defaults for the rest. */
export function partyOf(prefix: string, header: Readonly<Record<string, unknown>>): PartySnapshot {
  const snapshot = emptyParty(prefix);
  for (const key of Object.keys(snapshot)) {
    if (Object.hasOwn(header, key)) snapshot[key] = (header[key] ?? null) as string | number | null;
  }
  return snapshot;
}

/**
 * The VAT number hidden in the registry's one tax identifier: eleven digits are a VAT number,
 * sixteen characters with letters a personal fiscal code (no VAT number), anything else is kept.
 */
export function vatNumberOf(taxId: string): string {
  const t = taxId.trim();
  if (/^\d{11}$/.test(t)) return t;
  if (t.length === 16 && !/^\d+$/.test(t)) return '';
  return t;
}

/** A registry resource as the parties' snapshot reads it. */
export interface PartyResource {
  id: number;
  name?: string | null;
  lastname?: string | null;
  street?: string | null;
  street_number?: string | null;
  zip_code?: string | null;
  city?: string | null;
  region?: string | null;
  province?: string | null;
  country?: string | null;
  cf_piva?: string | null;
  email?: string | null;
  phone?: string | null;
  mobile?: string | null;
  pec?: string | null;
  codice_destinatario?: string | null;
}

/** The whole snapshot taken from a registry resource. */
export function fillParty(prefix: string, r: PartyResource): PartySnapshot {
  const s = (v: string | null | undefined) => v ?? '';
  const taxId = s(r.cf_piva).trim();
  return {
    ...emptyParty(prefix),
    [`${prefix}_resource_id`]: r.id,
    [`${prefix}_name`]: `${s(r.name)} ${s(r.lastname)}`.trim(),
    [`${prefix}_street`]: s(r.street),
    [`${prefix}_street_number`]: s(r.street_number),
    [`${prefix}_zip_code`]: s(r.zip_code),
    [`${prefix}_city`]: s(r.city),
    [`${prefix}_region`]: s(r.region),
    [`${prefix}_province`]: s(r.province),
    [`${prefix}_country`]: s(r.country) || 'IT',
    [`${prefix}_vat`]: vatNumberOf(taxId),
    [`${prefix}_fiscal_code`]: taxId,
    [`${prefix}_email`]: s(r.email),
    [`${prefix}_phone`]: s(r.phone) || s(r.mobile),
    [`${prefix}_pec`]: s(r.pec),
    [`${prefix}_sdi_code`]: s(r.codice_destinatario),
  };
}

// ---- lines ----------------------------------------------------------------------------------

export interface DocumentLine {
  id: number;
  version: number;
  sequence: number | null;
  line_type: string;
  description: string;
  detailed_description?: string | null;
  quantity?: Decimal | null;
  unit_price?: Decimal | null;
  discount_type?: string | null;
  discount_value?: Decimal | null;
  vat_rate?: Decimal | null;
  line_total?: Decimal | null;
  item_id?: number | null;
  item_internal_code?: string | null;
  price_list_item_id?: number | null;
  price_list_item_code?: string | null;
  workorder_component_id?: number | null;
  workorder_service_id?: number | null;
  // purchasing lines
  unit_of_measure?: string | null;
  needed_by?: string | null;
  quantity_received?: Decimal | null;
  item_stock?: Decimal | null;
  asset_code?: string | null;
  workorder_number?: string | null;
}

/** The line form: every field as typed. */
export interface LineForm {
  line_type: string;
  description: string;
  detailed_description: string;
  quantity: string;
  unit_price: string;
  discount_type: string;
  discount_value: string;
  vat_rate: string;
  sequence: string;
  item_id: string;
  price_list_item_id: string;
  workorder_component_id: string;
  workorder_service_id: string;
  /** Purchasing lines only: the unit of measure code and the date the line is needed by. */
  unit_of_measure?: string;
  needed_by?: string;
}

const LINK_FIELDS = [
  'item_id',
  'price_list_item_id',
  'workorder_component_id',
  'workorder_service_id',
] as const;

export function newLine(defaultVat: Decimal | null | undefined): LineForm {
  return {
    line_type: 'MANUAL',
    description: '',
    detailed_description: '',
    quantity: '1',
    unit_price: '0',
    discount_type: 'PERCENTAGE',
    discount_value: '0',
    vat_rate: defaultVat === null || defaultVat === undefined ? '22' : String(defaultVat),
    sequence: '',
    item_id: '',
    price_list_item_id: '',
    workorder_component_id: '',
    workorder_service_id: '',
  };
}

const text = (v: unknown) => (v === null || v === undefined ? '' : String(v));

/** A stored line loaded into the form for editing. */
export function lineFormOf(line: DocumentLine): LineForm {
  return {
    line_type: line.line_type,
    description: text(line.description),
    detailed_description: text(line.detailed_description),
    quantity: decimalInputText(line.quantity),
    unit_price: decimalInputText(line.unit_price),
    discount_type: text(line.discount_type) || 'PERCENTAGE',
    discount_value: decimalInputText(line.discount_value),
    vat_rate: text(line.vat_rate),
    sequence: text(line.sequence),
    item_id: text(line.item_id),
    price_list_item_id: text(line.price_list_item_id),
    workorder_component_id: text(line.workorder_component_id),
    workorder_service_id: text(line.workorder_service_id),
    ...(line.unit_of_measure !== undefined && { unit_of_measure: text(line.unit_of_measure) }),
    ...(line.needed_by !== undefined && { needed_by: dateText(line.needed_by) }),
  };
}

/** What the server gets for a line: identifiers as numbers or null, decimals read, the rest as is. */
export function lineBody(form: LineForm): Record<string, unknown> {
  const body: Record<string, unknown> = {
    ...form,
    quantity: requireDecimal(form.quantity, 'Q.tà', ''),
    unit_price: requireDecimal(form.unit_price, 'Prezzo', ''),
    discount_value: requireDecimal(form.discount_value, 'Sconto', ''),
    vat_rate: form.vat_rate === '' ? null : form.vat_rate,
    sequence: idOrNull(form.sequence),
  };
  for (const key of LINK_FIELDS) body[key] = idOrNull(form[key]);
  return body;
}
