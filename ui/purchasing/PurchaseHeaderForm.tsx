import { useId, useState } from 'react';
import { headerFields, HeaderFormFrame } from '../core/business-documents/HeaderFields';
import {
  emptyParty,
  hasParty,
  partyOf,
  type DocumentKind,
  type PartySnapshot,
} from '../core/business-documents/kind';
import { useTranslate } from '../core/lang';
import { PartyFieldset } from '../core/business-documents/PartyFieldset';
import type { FormRecord } from '../core/records/useFormRecord';
import { userCan, useSession } from '../core/session';
import {
  documents,
  type PurchaseDetail,
  type PurchasingChoices,
  type PurchasingLookups,
} from './api';
import {
  copyNote,
  headerBody,
  initialValues,
  paymentTermLabel,
  pickSupplier,
  supplierOption,
} from './rules';
import { workOrderChoices, workOrderOptionsNote } from '../workorder/options';

interface PurchaseHeaderFormProps {
  kind: DocumentKind;
  choices: PurchasingChoices;
  lookups: PurchasingLookups;
  /** The document shown; null for a new one. */
  detail: PurchaseDetail | null;
  /** The server allows changes (the user's permission is checked here). */
  editable?: boolean;
  onSaved: (detail: PurchaseDetail) => void;
  onCancel?: () => void;
  onConflict?: () => void;
  /** The document as `LiveHeader` keeps it while the screen reloads it. */
  record?: FormRecord<unknown>;
}

const SUPPLIER_FIELDS: ReadonlyArray<readonly [string, string]> = [
  ['name', 'Ragione sociale'],
  ['street', 'Via'],
  ['street_number', 'Civico'],
  ['zip_code', 'CAP'],
  ['city', 'Comune'],
  ['province', 'Prov.'],
  ['country', 'Nazione'],
  ['vat', 'P.IVA'],
  ['fiscal_code', 'Codice fiscale'],
  ['email', 'Email'],
  ['phone', 'Telefono'],
  ['pec', 'PEC'],
  ['sdi_code', 'Codice SDI'],
];

/** The header of a purchasing document: new, or the "Dati" tab of one. */
export function PurchaseHeaderForm(p: PurchaseHeaderFormProps) {
  const t = useTranslate();
  const { kind, choices, lookups, detail } = p;
  const id = useId();
  const user = useSession((s) => s.user);
  const withSupplier = hasParty(kind);
  const [values, setValues] = useState(() => initialValues(kind, detail?.header ?? null));
  const [party, setParty] = useState<PartySnapshot>(() =>
    detail ? partyOf('supplier', detail.header) : emptyParty('supplier'),
  );
  const canWrite = detail
    ? p.editable === true && userCan(user, `${kind.prefix}.update`)
    : userCan(user, `${kind.prefix}.create`);
  const set = (key: string, value: string) => setValues((v) => ({ ...v, [key]: value }));
  const { text, select, markdown, area } = headerFields(id, values, set, !canWrite);
  const api = documents[kind.id as keyof typeof documents];

  const save = () => {
    const body = headerBody(kind, values, withSupplier ? party : null);
    return detail
      ? api.update(detail.header.id, {
          ...body,
          version: p.record?.version ?? detail.header.version,
        })
      : api.create(body);
  };

  const active = <T extends { is_active?: boolean }>(rows: T[]) =>
    rows.filter((r) => r.is_active !== false);
  const showWorkOrders = userCan(user, 'workorder.workorder.read') && lookups.workorders.length > 0;
  const note = copyNote(party, lookups.suppliers, detail?.header ?? null);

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
        {kind.id === 'request' && (
          <>
            {text('request_date', t('Data'), 'date')}
            {text('needed_by', t('Necessaria entro'), 'date')}
            {select('priority', t('Priorità'), choices.priorities, null)}
          </>
        )}
        {kind.id === 'quote' && (
          <>
            {text('issue_date', t('Data offerta'), 'date')}
            {text('validity_date', t('Validità'), 'date')}
            {text('supplier_reference', t('Rif. offerta fornitore'))}
            {text('purchase_request_id', t('Id richiesta'))}
          </>
        )}
        {kind.id === 'order' && (
          <>
            {text('order_date', t('Data ordine'), 'date')}
            {text('expected_date', t('Consegna prevista'), 'date')}
            {text('supplier_reference', t('Conferma fornitore'))}
            {select(
              'destination_warehouse_id',
              t('Magazzino destinazione'),
              lookups.warehouses.map((w) => [String(w.id), w.name]),
            )}
            {text('quote_id', t('Id offerta'))}
            {text('purchase_request_id', t('Id richiesta'))}
          </>
        )}
      </div>
      {withSupplier && (
        <PartyFieldset
          prefix="supplier"
          legend={t('Fornitore')}
          pickerLabel={t('Anagrafica (risorsa Supplier)')}
          picker={{
            options: lookups.suppliers.map((s) => [String(s.resource_id), supplierOption(s)]),
            fill: (value, current) =>
              pickSupplier(
                current,
                lookups.suppliers.find((s) => String(s.resource_id) === value),
              ),
          }}
          fields={SUPPLIER_FIELDS.map(([key, label]) => [key, t(label)] as const)}
          hint={note}
          value={party}
          disabled={!canWrite}
          onChange={setParty}
        />
      )}
      <div className="form-grid">
        {withSupplier && (
          <>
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
              detail ? '—' : t('— predefinito (fornitore o azienda) —'),
            )}
            {kind.id === 'quote' &&
              select('vat_rate', t('IVA predefinita righe'), choices.vat_rates)}
            {markdown('vat_exemption_note', t('Nota di esenzione'))}
          </>
        )}
        {showWorkOrders &&
          select(
            'workorder_id',
            t('WorkOrder'),
            workOrderChoices(lookups.workorders, detail?.header),
            '—',
            workOrderOptionsNote(lookups.workorders),
          )}
        {area('notes', t('Note'))}
        {(kind.id === 'quote' || kind.id === 'order') &&
          area('terms_and_conditions', t('Condizioni'))}
      </div>
    </HeaderFormFrame>
  );
}
