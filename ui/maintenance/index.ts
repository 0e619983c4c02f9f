// "Manutenzione": work requests, preventive schedules, meters, signed reports and the cost history
// of an asset. It has no screen of its own: the requests and the schedules are tabs of the
// work-order screen, the signed reports a tab of the work-order detail, the meters and the costs
// parts of the asset detail.
import { createElement, lazy, Suspense } from 'react';
import { Wrench } from 'lucide-react';
import type { ModuleDescriptor } from '../core/module';
import {
  contributeToWorkOrder,
  REQUESTS_TAB,
  type WorkOrderSlotProps,
} from '../workorder/contributions';

const tabs = () => import('./tabs');

// Made once here: a view made anew on each drawing would start afresh and lose what was typed.
const WorkOrderReports = lazy(() => tabs().then((m) => ({ default: m.WorkOrderReports })));

/** The reports of the work-order detail, loaded on first use without holding up the rest of it. */
function ReportsSlot(props: WorkOrderSlotProps) {
  return createElement(Suspense, { fallback: null }, createElement(WorkOrderReports, props));
}

contributeToWorkOrder({
  tabs: [
    {
      id: 'reports',
      rank: 150,
      label: 'Rapporti firmati',
      permission: ['workorder.report.read'],
      view: ReportsSlot,
    },
  ],
});

export const maintenance: ModuleDescriptor = {
  id: 'maintenance',
  label: 'Manutenzione',
  group: 'Moduli',
  permission: [],
  icon: Wrench,
  partsOnly: true,
  contributes: {
    workorder: [
      {
        id: REQUESTS_TAB,
        label: 'Richieste',
        permission: 'workorder.request.read',
        view: lazy(() => tabs().then((m) => ({ default: m.RequestsTab }))),
      },
      {
        id: 'schedules',
        label: 'Programmazioni',
        permission: 'workorder.schedule.read',
        view: lazy(() => tabs().then((m) => ({ default: m.SchedulesTab }))),
      },
    ],
  },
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
