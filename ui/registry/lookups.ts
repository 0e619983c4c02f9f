// The registry's plain lists, each an instance of the lookup-table editor.
import type { FormValues, LookupDescription, LookupOption, LookupRow } from '../core/lookup/lookup';
import type { RegistryTypes } from './api';

export interface SymbolRow extends LookupRow {
  symbol: string;
  text: string;
}

const SYMBOL_FIELDS = [
  { key: 'symbol', label: 'Simbolo', required: true, width: 160 },
  { key: 'text', label: 'Descrizione' },
] as const;

export const UNITS_OF_MEASURE: LookupDescription<SymbolRow> = {
  title: 'Unità di misura',
  endpoint: '/asset/ums',
  perm: 'asset.um',
  fields: SYMBOL_FIELDS,
  rowLabel: (row) => row.symbol,
};

export const CURRENCIES: LookupDescription<SymbolRow> = {
  title: 'Valute',
  endpoint: '/asset/currencies',
  perm: 'asset.currency',
  fields: SYMBOL_FIELDS,
  rowLabel: (row) => row.symbol,
};

export interface CodeRow extends LookupRow {
  code_id: string;
  description: string;
  asset_type: string | null;
  used_by: string | null;
}

/** Asset types by their code, then resource types by the prefix their codes carry. */
export function typologyOptions(types: RegistryTypes): LookupOption[] {
  return [
    ...types.asset_types.map(([code, label]) => ({ value: code, label: `${code} — ${label}` })),
    ...types.resource_types.map(([, label, prefix]) => ({
      value: prefix,
      label: `${prefix} — ${label} (risorsa)`,
    })),
  ];
}

/** A new code goes as typed; an edit sends only the part after "#", so the prefix never moves. */
export function codeBody(values: FormValues, row: CodeRow | null): Record<string, unknown> {
  const text = String(values.code_id ?? '');
  const description = String(values.description ?? '');
  if (row) {
    const hash = text.indexOf('#');
    return { suffix: hash < 0 ? text : text.slice(hash + 1), description };
  }
  const type = String(values.asset_type ?? '');
  return { code_id: text, description, asset_type: type === '' ? null : type };
}

export function codesLookup(types: RegistryTypes): LookupDescription<CodeRow> {
  return {
    title: 'Codici',
    endpoint: '/asset/codes',
    perm: 'asset.code',
    fields: [
      { key: 'code_id', label: 'Codice', required: true, width: 200 },
      { key: 'description', label: 'Descrizione', required: true },
      {
        key: 'asset_type',
        label: 'Tipologia',
        type: 'select',
        options: typologyOptions(types),
        createOnly: true,
      },
      {
        key: 'used_by',
        label: 'Usato da',
        type: 'select',
        options: [
          { value: 'asset', label: 'asset' },
          { value: 'resource', label: 'risorsa' },
        ],
        createOnly: true,
      },
    ],
    rowLabel: (row) => row.code_id,
    canDeleteRow: (row) => !row.used_by,
    bulkDelete: {
      label: 'Elimina non usati',
      confirm: (n) => `Eliminare tutti i ${n} codici non assegnati ad asset o risorse?`,
    },
    toBody: codeBody,
    hint: "Formato XX#CODICE: due lettere di tipologia, '#', lettere o numeri. Il prefisso non si cambia dopo la creazione. Si eliminano solo i codici non usati; eliminando un asset si elimina anche il suo codice.",
    importKind: 'codes',
  };
}

export interface CostCentreRow extends LookupRow {
  code: string;
  description: string;
  active: boolean;
}

export const COST_CENTRES: LookupDescription<CostCentreRow> = {
  title: 'Centri di costo',
  endpoint: '/asset/cost-centres',
  perm: 'asset.costcentre',
  fields: [
    { key: 'code', label: 'Codice', required: true, width: 240 },
    { key: 'description', label: 'Descrizione' },
    { key: 'active', label: 'Attivo', type: 'checkbox', width: 90, default: true },
  ],
  rowLabel: (row) => row.code,
  hint: 'Per functional location ed equipment il centro di costo è CC# + percorso fino alla linea (CC#V101.P101.L002), creato automaticamente; gli altri asset figli ereditano PARENT-CODICE. Nel reporting un centro di costo somma anche i livelli sotto di sé.',
  importKind: 'cost-centres',
};

export interface ResourceTypeRow extends LookupRow {
  type_id: string;
  description: string;
  is_system: boolean;
}

export const RESOURCE_TYPES: LookupDescription<ResourceTypeRow> = {
  title: 'Tipi risorsa',
  endpoint: '/asset/resource-types',
  perm: 'asset.resource',
  fields: [
    { key: 'type_id', label: 'Identificativo', required: true, width: 180 },
    { key: 'description', label: 'Descrizione', required: true },
    { key: 'is_system', label: 'Sistema', type: 'checkbox', createOnly: true, width: 90 },
  ],
  rowLabel: (row) => row.type_id,
  rowLocked: (row) => (row.is_system ? 'di sistema' : null),
  // The system mark belongs to the server: a new type is never a system one.
  toBody: (values) => ({ type_id: values.type_id, description: values.description }),
  hint: 'I quattro tipi di sistema (Person, Site, Company, Supplier) non si modificano né si eliminano.',
};
