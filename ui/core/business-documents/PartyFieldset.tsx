import { useId } from 'react';
import { Field } from '../Field';
import { fillParty, type PartyResource, type PartySnapshot } from './kind';

interface PartyFieldsetProps {
  /** "customer" or "supplier": the snapshot fields' prefix. */
  prefix: string;
  legend: string;
  pickerLabel: string;
  parties: readonly PartyResource[];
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
export function PartyFieldset(p: PartyFieldsetProps) {
  const id = useId();
  const idKey = `${p.prefix}_resource_id`;
  const linked = p.value[idKey];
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
            onChange={(e) => {
              const chosen = p.parties.find((r) => String(r.id) === e.target.value);
              p.onChange(chosen ? fillParty(p.prefix, chosen) : { ...p.value, [idKey]: null });
            }}
          >
            <option value="">— manuale —</option>
            {p.parties.map((r) => (
              <option key={r.id} value={r.id}>
                {partyLabel(r)}
              </option>
            ))}
          </select>
        </Field>
        {LABELS.map(([field, label]) => {
          const key = `${p.prefix}_${field}`;
          return (
            <Field
              key={key}
              label={label}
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
