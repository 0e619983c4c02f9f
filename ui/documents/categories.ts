import type { LookupDescription, LookupRow } from '../core/lookup/lookup';

export interface CategoryRow extends LookupRow {
  codice: string;
  nome: string;
  descrizione: string;
  is_active: boolean;
}

// Documents keep their category: a category is retired by unticking it, never deleted.
export const CATEGORIES: LookupDescription<CategoryRow> = {
  title: 'Categorie documento',
  endpoint: '/documenti/categorie',
  perm: 'documenti.categoria',
  fields: [
    { key: 'codice', label: 'Codice', required: true, width: 160 },
    { key: 'nome', label: 'Nome', required: true },
    { key: 'descrizione', label: 'Descrizione' },
    { key: 'is_active', label: 'Attiva', type: 'checkbox', width: 90, default: true },
  ],
  rowLabel: (row) => row.nome,
  canDelete: false,
  toBody: (values) => ({
    nome: values.nome,
    codice: values.codice,
    descrizione: values.descrizione ?? '',
    is_active: values.is_active !== false,
  }),
};
