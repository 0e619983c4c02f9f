// "Presenze": punches with position, the punch register and the work locations.
import { lazy } from 'react';
import { Clock } from 'lucide-react';
import type { ModuleDescriptor } from '../core/module';

export const timesheet: ModuleDescriptor = {
  id: 'timesheet',
  label: 'Presenze',
  group: 'Moduli',
  // The sites' tab asks for reading punches: whoever may open a tab reaches the module.
  permission: [
    'timesheet.punch.create',
    'timesheet.entry.read',
    'timesheet.punch.read',
  ],
  icon: Clock,
  mobile: true,
  home: { rank: 2, permission: ['timesheet.punch.create', 'timesheet.entry.read'] },
  apps: ['timesheet'],
  view: lazy(() => import('./TimesheetScreen').then((m) => ({ default: m.TimesheetScreen }))),
};
