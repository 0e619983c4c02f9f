import { useId, type ReactNode } from 'react';
import { Field } from '../Field';
import { fillParty, type PartyResource, type PartySnapshot } from './kind';
import { ChoiceOptions } from '../ChoiceOptions';
import { useTranslate } from '../lang';

/** How a kind picks its party from a list: the options and the snapshot a choice makes. */
export interface PartyPicker {
  options: ReadonlyArray<readonly [string, string]>;
  /** The snapshot after choosing the option with this value. */
  fill: (value: string, current: PartySnapshot) => PartySnapshot;
}

interface PartyFieldsetProps {
  /** "customer" or "supplier": the snapshot fields' prefix. */
  prefix: string;
  legend: string;
  pickerLabel: string;
  /** Registry resources taken whole (sales), unless the kind brings its own picker. */
  parties?: readonly PartyResource[];
  picker?: PartyPicker;
  /** The snapshot fields after the prefix with their labels; the customer's when absent. */
  fields?: ReadonlyArray<readonly [string, string]>;
  /** A line under the picker (what happens on save). */
  hint?: ReactNode;
  value: PartySnapshot;
  disabled?: boolean;
  onChange: (snapshot: PartySnapshot) => void;
}

const LABELS: ReadonlyArray<readonly [string, string]> = [
  ['name', 'Ragione sociale *'],
  ['street', 'Via'],
  ['street_number', 'Civico'],
  ['zip_code', 'CAP'],
  ['city', 'Comune'],
  ['province', 'Prov.'],
  ['region', 'Regione'],
  ['country', 'Nazione'],
  ['vat', 'P.IVA'],
  ['fiscal_code', 'Codice fiscale'],
  ['email', 'Email'],
  ['phone', 'Telefono'],
  ['pec', 'PEC'],
  ['sdi_code', 'Codice SDI'],
];

function partyLabel(r: PartyResource): string {
  const name = `${r.name ?? ''} ${r.lastname ?? ''}`.trim();
  const taxId = (r.cf_piva ?? '').trim();
  return taxId === '' ? name : `${name} (${taxId})`;
}

/**
 * The document's own copy of its party: picking one from the registry replaces the whole copy,
 * "— manuale —" keeps what was typed and unlinks it.
 */
function resourcePicker(prefix: string, parties: readonly PartyResource[]): PartyPicker {
  return {
    options: parties.map((r) => [String(r.id), partyLabel(r)] as const),
    fill: (value, current) => {
      const chosen = parties.find((r) => String(r.id) === value);
      return chosen ? fillParty(prefix, chosen) : { ...current, [`${prefix}_resource_id`]: null };
    },
  };
}

export function PartyFieldset(p: PartyFieldsetProps) {
  const t = useTranslate();
  const id = useId();
  const idKey = `${p.prefix}_resource_id`;
  const linked = p.value[idKey];
  const picker = p.picker ?? resourcePicker(p.prefix, p.parties ?? []);
  return (
    <fieldset className="doc-fieldset">
      <legend>{p.legend}</legend>
      <div className="form-grid">
        <Field label={p.pickerLabel} htmlFor={`${id}-pick`} span={2}>
          <select
            id={`${id}-pick`}
            className="input"
            value={linked === null || linked === undefined ? '' : String(linked)}
            disabled={p.disabled}
            onChange={(e) => p.onChange(picker.fill(e.target.value, p.value))}
          >
            <option value="">{t('— manuale —')}</option>
            <ChoiceOptions choices={picker.options} />
          </select>
        </Field>
        {p.hint && <p className="text-muted field--span-4">{p.hint}</p>}
        {(p.fields ?? LABELS).map(([field, label]) => {
          const key = `${p.prefix}_${field}`;
          return (
            <Field
              key={key}
              label={t(label)}
              htmlFor={`${id}-${field}`}
              span={field === 'name' ? 2 : 1}
            >
              <input
                id={`${id}-${field}`}
                className="input"
                value={String(p.value[key] ?? '')}
                disabled={p.disabled}
                onChange={(e) => p.onChange({ ...p.value, [key]: e.target.value })}
              />
            </Field>
          );
        })}
      </div>
    </fieldset>
  );
}
