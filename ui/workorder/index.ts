// "WorkOrder": work orders with their life cycle, components and operations, work requests,
// preventive schedules and the planning board; it adds meters and the cost history to the asset.
import { lazy } from 'react';
import { Wrench } from 'lucide-react';
import type { ModuleDescriptor } from '../core/module';

export const workorder: ModuleDescriptor = {
  id: 'workorder',
  label: 'WorkOrder',
  group: 'Moduli',
  permission: ['workorder.workorder.read', 'workorder.request.read', 'workorder.schedule.read'],
  icon: Wrench,
  mobile: true,
  home: { rank: 1 },
  apps: ['workorder'],
  view: lazy(() => import('./WorkOrderScreen').then((m) => ({ default: m.WorkOrderScreen }))),
  detailParts: {
    asset: [
      {
        id: 'meters',
        label: 'Contatori',
        permission: 'workorder.meter.read',
        view: lazy(() => import('./Meters').then((m) => ({ default: m.MetersPanel }))),
      },
      {
        id: 'cost-history',
        label: 'Storico dei costi per WorkOrder',
        permission: 'workorder.workorder.read',
        under: 'costs',
        view: lazy(() => import('./CostHistory').then((m) => ({ default: m.CostHistory }))),
      },
    ],
  },
};
