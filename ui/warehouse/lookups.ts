// The warehouse's plain tables, each an instance of the lookup-table editor.
import type { LookupDescription, LookupRow } from '../core/lookup/lookup';
import type { WarehouseChoices } from './api';

export interface CategoryRow extends LookupRow {
  code: string;
  name: string;
  is_active: boolean;
}

export const CATEGORIES: LookupDescription<CategoryRow> = {
  title: 'Categorie articolo',
  endpoint: '/warehouse/categories',
  perm: 'warehouse.item',
  fields: [
    { key: 'code', label: 'Codice', required: true, width: 200 },
    { key: 'name', label: 'Nome', required: true },
    { key: 'is_active', label: 'Attiva', type: 'checkbox', width: 90, default: true },
  ],
  rowLabel: (row) => row.name,
  toBody: (values) => ({
    name: values.name,
    code: values.code,
    is_active: values.is_active !== false,
  }),
  hint: 'Il codice categoria entra nel codice interno articolo: ITM_<PRODUTTORE>-<CATEGORIA>_<NNNNN>.',
};

export interface WarehouseRow extends LookupRow {
  name: string;
  warehouse_role: string;
  description: string;
  is_active: boolean;
}

export function warehousesLookup(choices: WarehouseChoices): LookupDescription<WarehouseRow> {
  return {
    title: 'Magazzini',
    endpoint: '/warehouse/warehouses',
    perm: 'warehouse.warehouse',
    fields: [
      { key: 'name', label: 'Nome', required: true },
      {
        key: 'warehouse_role',
        label: 'Ruolo',
        type: 'select',
        options: choices.warehouse_roles.map(([code, label]) => ({
          value: code,
          label: `${code} — ${label}`,
        })),
      },
      { key: 'description', label: 'Descrizione' },
      { key: 'is_active', label: 'Attivo', type: 'checkbox', width: 90, default: true },
    ],
    rowLabel: (row) => row.name,
    toBody: (values) => ({
      name: values.name,
      warehouse_role: values.warehouse_role || 'STORAGE',
      description: values.description ?? '',
      is_active: values.is_active !== false,
    }),
    hint: "Il ruolo (stoccaggio, ricambi, logistico…) e' informativo in questa versione. La natura CAPEX/OPEX si imposta sul singolo articolo, non sul magazzino.",
  };
}
