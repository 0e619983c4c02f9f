// "Magazzino": items, stock, movements, warehouses, locations and categories.
import { lazy } from 'react';
import { Warehouse } from 'lucide-react';
import type { ModuleDescriptor } from '../core/module';

export const warehouse: ModuleDescriptor = {
  id: 'warehouse',
  label: 'Magazzino',
  group: 'Moduli',
  permission: ['warehouse.stock.read'],
  icon: Warehouse,
  mobile: true,
  home: { rank: 4 },
  apps: ['warehouse'],
  view: lazy(() => import('./WarehouseScreen').then((m) => ({ default: m.WarehouseScreen }))),
};
