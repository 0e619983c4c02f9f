// The registry's plain lists, each an instance of the lookup-table editor.
import type { LookupDescription, LookupRow } from '../core/lookup/lookup';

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
