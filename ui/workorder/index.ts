// "WorkOrder": work orders with their life cycle, components and operations, and the planning
// board; later modules add tabs to its screen and to its detail (requests, schedules, reports).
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
};
