// The resource form's values and what is sent for them.
import {
  RESOURCE_TEXT_FIELDS,
  type Resource,
  type ResourceBody,
  type ResourceTextField,
  type ResourceType,
} from './api';
import { codeChoice, currentCodeDraft, newCodeDraft, type CodeDraft } from './codeDraft';

export const RESOURCE_LABELS: Readonly<Record<ResourceTextField, string>> = {
  name: 'Nome / ragione sociale *',
  lastname: 'Cognome',
  street: 'Via',
  street_number: 'Civico',
  zip_code: 'CAP',
  city: 'Città',
  province: 'Provincia',
  region: 'Regione',
  country: 'Paese',
  cf_piva: 'CF / P.IVA',
  iban: 'IBAN',
  email: 'Email',
  pec: 'PEC',
  phone: 'Telefono',
  mobile: 'Cellulare',
  codice_destinatario: 'Codice destinatario SDI',
};

export interface ResourceValues {
  typeId: string;
  code: CodeDraft;
  text: Record<ResourceTextField, string>;
}

/** The code prefix of a resource type, from the frame's type list. */
export function resourcePrefix(
  prefixes: ReadonlyArray<readonly [string, string, string]>,
  types: readonly ResourceType[],
  typeId: string,
): string {
  const type = types.find((t) => String(t.id) === typeId);
  return prefixes.find(([id]) => id === type?.type_id)?.[2] ?? '';
}

export function resourceValues(
  row: Resource | null,
  types: readonly ResourceType[],
  prefixOf: (typeId: string) => string,
): ResourceValues {
  const typeId = row ? String(row.type_id) : String(types[0]?.id ?? '');
  const text = {} as Record<ResourceTextField, string>;
  for (const f of RESOURCE_TEXT_FIELDS) text[f] = row?.[f] ?? '';
  return {
    typeId,
    code: row ? currentCodeDraft(row.code_id, prefixOf(typeId)) : newCodeDraft(prefixOf(typeId)),
    text,
  };
}

/** The form sends the type's numeric id (the list filter uses its text identifier). */
export function resourceBody(values: ResourceValues): ResourceBody {
  return { ...values.text, code: codeChoice(values.code), type_id: Number(values.typeId) };
}
