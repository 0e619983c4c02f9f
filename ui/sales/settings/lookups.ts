// The three small tables the sales documents pick from, as lookup-table editors, and the bodies
// they send: a check box the form never showed is "active", never "inactive".
import {
  formBody,
  type FormValues,
  type LookupDescription,
  type LookupField,
  type LookupRow,
} from '../../core/lookup/lookup';
import { translate } from '../../core/lang';
import type { Choices } from './api';

const PERM = 'sales.settings';
const byName = (row: LookupRow) => String(row.name ?? '');

/** `is_active` true unless explicitly false; the other boxes true only when ticked. */
function flags(values: FormValues, keys: readonly string[]) {
  const body: Record<string, boolean> = { is_active: values.is_active !== false };
  for (const key of keys) body[key] = values[key] === true;
  return body;
}

const ACTIVE: LookupField = { key: 'is_active', label: 'Attivo', type: 'checkbox', default: true };
const DEFAULT: LookupField = { key: 'is_default', label: 'Predefinito', type: 'checkbox' };

export function paymentMethodsLookup(types: Choices): LookupDescription {
  const fields: LookupField[] = [
    { key: 'name', label: 'Nome', required: true },
    {
      key: 'method_type',
      label: 'Tipo',
      type: 'select',
      required: true,
      options: types.map(([value, label]) => ({ value, label })),
    },
    { key: 'bank_name', label: 'Banca' },
    { key: 'iban', label: 'IBAN' },
    { key: 'swift_bic', label: 'BIC' },
    DEFAULT,
    ACTIVE,
  ];
  return {
    title: 'Metodi di pagamento',
    endpoint: '/sales/payment-methods',
    perm: PERM,
    fields,
    rowLabel: byName,
    hint: translate(
      'Il metodo predefinito viene proposto sulle nuove fatture; IBAN e BIC finiscono nella FatturaPA (DatiPagamento) e nel riquadro «Modalità di pagamento» dei PDF.',
    ),
    toBody: (values) => ({ ...formBody(fields, values), ...flags(values, ['is_default']) }),
  };
}

const TERM_FIELDS: readonly LookupField[] = [
  { key: 'name', label: 'Nome', required: true },
  { key: 'days', label: 'Giorni', type: 'number', required: true },
  { key: 'end_of_month', label: 'Fine mese (DFFM)', type: 'checkbox' },
  { key: 'description', label: 'Descrizione' },
  DEFAULT,
  ACTIVE,
];

export const PAYMENT_TERMS: LookupDescription = {
  title: 'Termini di pagamento',
  endpoint: '/sales/payment-terms',
  perm: PERM,
  fields: TERM_FIELDS,
  rowLabel: byName,
  hint: 'La scadenza della fattura = data emissione (+ fine mese se DFFM) + giorni.',
  // `days` leaves as a number: the "number" field converts it.
  toBody: (values) => ({
    ...formBody(TERM_FIELDS, values),
    ...flags(values, ['end_of_month', 'is_default']),
  }),
};

const TEMPLATE_FIELDS: readonly LookupField[] = [
  { key: 'name', label: 'Nome', required: true },
  { key: 'description', label: 'Descrizione' },
  ACTIVE,
  { key: 'notes', label: 'Note predefinite', type: 'markdown' },
  { key: 'terms_and_conditions', label: 'Condizioni predefinite', type: 'markdown' },
  { key: 'corpo_preventivo', label: 'Corpo del preventivo', type: 'markdown' },
];

export const QUOTE_TEMPLATES: LookupDescription = {
  title: 'Modelli di preventivo',
  endpoint: '/sales/templates',
  perm: PERM,
  fields: TEMPLATE_FIELDS,
  rowLabel: byName,
  hint: 'Scegliendo un modello in un nuovo preventivo, note, condizioni e corpo vengono precompilati se vuoti.',
  toBody: (values) => ({ ...formBody(TEMPLATE_FIELDS, values), ...flags(values, []) }),
};
