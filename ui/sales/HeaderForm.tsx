import { useId, useState } from 'react';
import { headerFields, HeaderFormFrame } from '../core/business-documents/HeaderFields';
import { translate, useTranslate } from '../core/lang';
import { PartyFieldset } from '../core/business-documents/PartyFieldset';
import {
  addDays,
  dateText,
  emptyParty,
  idOrNull,
  partyOf,
  todayUtc,
  type DocumentKind,
  type PartySnapshot,
} from '../core/business-documents/kind';
import type { FormRecord } from '../core/records/useFormRecord';
import { userCan, useSession } from '../core/session';
import { orders, quotes, type SalesChoices, type SalesDetail, type SalesLookups } from './api';
import { paymentTermLabel } from './rules';
import { workOrderChoices, workOrderOptionsNote } from '../workorder/options';

interface HeaderFormProps {
  kind: DocumentKind;
  choices: SalesChoices;
  lookups: SalesLookups;
  /** The document shown; null for a new one. */
  detail: SalesDetail | null;
  /** The server allows changes (the user's permission is checked here). */
  editable: boolean;
  onSaved: (detail: SalesDetail) => void;
  onCancel?: () => void;
  /** A save refused because the document moved meanwhile. */
  onConflict?: () => void;
  /** The document as `LiveHeader` keeps it while the screen reloads it. */
  record?: FormRecord<unknown>;
}

const COMMON = [
  'title',
  'notes',
  'terms_and_conditions',
  'vat_regime',
  'vat_exemption_note',
  'payment_method_id',
  'payment_term_id',
  'price_list_id',
  'workorder_id',
];
const OWN: Readonly<Record<'quote' | 'order', readonly string[]>> = {
  quote: ['issue_date', 'validity_date', 'template_id', 'vat_rate', 'corpo_preventivo'],
  order: ['order_date', 'delivery_date', 'purchase_order_reference', 'quote_id'],
};
const IDS = new Set([
  'payment_method_id',
  'payment_term_id',
  'price_list_id',
  'workorder_id',
  'template_id',
  'quote_id',
]);
const DATES = new Set(['issue_date', 'validity_date', 'order_date', 'delivery_date']);
/** Codes left unchosen travel as null. */
const CODES = new Set(['vat_regime', 'vat_rate']);

type Values = Record<string, string>;

function fieldsOf(kind: DocumentKind): string[] {
  return [...COMMON, ...(kind.id === 'quote' ? OWN.quote : OWN.order)];
}

function initialValues(kind: DocumentKind, detail: SalesDetail | null): Values {
  const values: Values = {};
  const header: Record<string, unknown> = detail?.header ?? {};
  for (const key of fieldsOf(kind)) {
    const v = header[key];
    values[key] = DATES.has(key) ? dateText(v) : v === null || v === undefined ? '' : String(v);
  }
  if (!detail) values[kind.dateField] = todayUtc();
  return values;
}

export function bodyOf(kind: DocumentKind, values: Values, party: PartySnapshot) {
  const body: Record<string, unknown> = { ...party };
  for (const key of fieldsOf(kind)) {
    const v = values[key];
    if (IDS.has(key)) body[key] = idOrNull(v);
    else if (DATES.has(key) || CODES.has(key)) body[key] = v === '' ? null : v;
    else body[key] = v;
  }
  return body;
}

/**
 * The line under the customer picker once a customer is chosen (or changed): the server copies
 * the customer's whole record on save, also what this form could not read from the registry.
 */
export function copyNote(
  party: PartySnapshot,
  header: Readonly<Record<string, unknown>> | null,
): string | null {
  const linked = party.customer_resource_id;
  if (linked === null || linked === undefined) return null;
  if (header && header.customer_resource_id === linked) return null;
  return translate('Al salvataggio i dati del cliente vengono copiati dalla sua anagrafica.');
}

/** The header of a quote or an order: new, or the "Dati" tab of one. */
export function HeaderForm(p: HeaderFormProps) {
  const t = useTranslate();
  const { kind, choices, lookups, detail } = p;
  const id = useId();
  const user = useSession((s) => s.user);
  const [values, setValues] = useState(() => initialValues(kind, detail));
  const [party, setParty] = useState(() =>
    detail ? partyOf(kind.party, detail.header) : emptyParty(kind.party),
  );
  const canWrite = detail
    ? p.editable && userCan(user, `${kind.prefix}.update`)
    : userCan(user, `${kind.prefix}.create`);
  const set = (key: string, value: string) => setValues((v) => ({ ...v, [key]: value }));
  const isQuote = kind.id === 'quote';
  const { text, select, markdown, area } = headerFields(id, values, set, !canWrite);

  const save = () => {
    const api = isQuote ? quotes : orders;
    const body = bodyOf(kind, values, party);
    return detail
      ? api.update(detail.header.id, {
          ...body,
          version: p.record?.version ?? detail.header.version,
        })
      : api.create(body);
  };

  const validity = canWrite ? (
    <div className="row">
      {[30, 60, 90].map((n) => (
        <button
          key={n}
          type="button"
          className="btn btn--compact"
          title={t("Validità {n} giorni dall'emissione", { n })}
          onClick={() => set('validity_date', addDays(values.issue_date ?? '', n))}
        >
          {t('{n} gg', { n })}
        </button>
      ))}
    </div>
  ) : null;
  const active = <T extends { is_active?: boolean }>(rows: T[]) =>
    rows.filter((r) => r.is_active !== false);
  const showWorkOrders = userCan(user, 'workorder.workorder.read') && lookups.workorders.length > 0;

  return (
    <HeaderFormFrame
      newTitle={t(kind.newTitle)}
      isNew={!detail}
      canWrite={canWrite}
      save={save}
      onSaved={p.onSaved}
      onCancel={p.onCancel}
      onConflict={p.onConflict}
      record={p.record}
    >
      <div className="form-grid">
        {text('title', t('Titolo *'))}
        {text(kind.dateField, t(kind.dateLabel), 'date')}
        {isQuote
          ? text('validity_date', t('Validità'), 'date', validity)
          : text('delivery_date', t('Consegna prevista'), 'date')}
        {!isQuote && text('purchase_order_reference', t('Rif. ordine cliente'))}
        {isQuote &&
          select(
            'template_id',
            t('Modello'),
            active(lookups.templates).map((m) => [String(m.id), m.name]),
          )}
        {!isQuote && text('quote_id', t('Id preventivo'))}
      </div>
      <PartyFieldset
        prefix={kind.party}
        legend={t('Cliente')}
        pickerLabel={t('Anagrafica (risorsa Company)')}
        parties={lookups.customers}
        hint={copyNote(party, detail?.header ?? null)}
        value={party}
        disabled={!canWrite}
        onChange={setParty}
      />
      <div className="form-grid">
        {select(
          'payment_method_id',
          t('Metodo di pagamento'),
          active(lookups.paymentMethods).map((m) => [String(m.id), m.name]),
        )}
        {select(
          'payment_term_id',
          t('Termine di pagamento'),
          active(lookups.paymentTerms).map((term) => [String(term.id), paymentTermLabel(term)]),
        )}
        {select(
          'vat_regime',
          t('Regime IVA'),
          choices.vat_regimes,
          detail ? '—' : t('— predefinito dell’azienda —'),
        )}
        {isQuote && select('vat_rate', t('IVA predefinita righe'), choices.vat_rates)}
        {showWorkOrders &&
          select(
            'workorder_id',
            t('WorkOrder'),
            workOrderChoices(lookups.workorders, detail?.header),
            '—',
            workOrderOptionsNote(lookups.workorders),
          )}
        {markdown('vat_exemption_note', t('Nota di esenzione'))}
        {area('notes', t('Note'))}
        {area('terms_and_conditions', t('Condizioni'))}
        {isQuote && markdown('corpo_preventivo', t('Corpo del preventivo'), 8)}
      </div>
    </HeaderFormFrame>
  );
}
