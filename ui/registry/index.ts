// "Anagrafica": the plant, its codes, resources and plain lists.
import { lazy } from 'react';
import { Boxes } from 'lucide-react';
import type { ModuleDescriptor } from '../core/module';

export const registry: ModuleDescriptor = {
  id: 'asset',
  label: 'Anagrafica',
  group: 'Moduli',
  permission: ['asset.asset.read'],
  icon: Boxes,
  mobile: true,
  home: { rank: 3 },
  apps: ['asset'],
  view: lazy(() => import('./Registry').then((m) => ({ default: m.Registry }))),
};
