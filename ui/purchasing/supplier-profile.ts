// A supplier's purchasing profile as its form holds it and as the server gets it.
import { translate } from '../core/lang';
import type { Supplier } from './api';

export interface ProfileForm {
  payment_method_id: string;
  payment_term_id: string;
  currency_id: string;
  lead_time_days: string;
  default_vat_regime: string;
  notes: string;
  is_active: boolean;
  version: number | null;
}

const idText = (v: number | null | undefined) => (v === null || v === undefined ? '' : String(v));

/** The form from a supplier row: a supplier without profile starts at 0 days, STANDARD, active. */
export function profileForm(row: Supplier): ProfileForm {
  return {
    payment_method_id: idText(row.payment_method_id),
    payment_term_id: idText(row.payment_term_id),
    currency_id: idText(row.currency_id),
    lead_time_days: String(row.lead_time_days ?? 0),
    default_vat_regime: row.default_vat_regime ?? 'STANDARD',
    notes: row.notes ?? '',
    is_active: row.is_active ?? true,
    version: row.version ?? null,
  };
}

const idOrNull = (v: string) => (v === '' ? null : Number(v));

export function profileBody(form: ProfileForm): Record<string, unknown> {
  return {
    version: form.version,
    payment_method_id: idOrNull(form.payment_method_id),
    payment_term_id: idOrNull(form.payment_term_id),
    currency_id: idOrNull(form.currency_id),
    // An empty lead time is none.
    lead_time_days: form.lead_time_days.trim() === '' ? 0 : Number(form.lead_time_days),
    default_vat_regime: form.default_vat_regime,
    notes: form.notes,
    is_active: form.is_active,
  };
}

/** The two lines under a supplier's name in the list. */
export function supplierFacts(s: Supplier): { identity: string; counts: string } {
  const identity = [s.code, s.cf_piva, s.city].filter((part) => part).join(' · ');
  const lead = s.lead_time_days
    ? ` · ${translate('lead time {n} gg', { n: s.lead_time_days })}`
    : '';
  // Supplier item codes are not kept yet: the server sends no count, and none is shown.
  const codes =
    typeof s.item_codes === 'number'
      ? ` · ${translate('{n} codici articolo', { n: s.item_codes })}`
      : '';
  return {
    identity,
    counts: `${translate('{n} ordini aperti', { n: s.open_orders ?? 0 })}${codes}${lead}`,
  };
}
