// "Vendite": quotes and orders on its own screen; its settings are tabs of the company screen, and
// the work-order detail gets its sales buttons and linked documents from here.
import { createElement, lazy, Suspense, type ComponentType } from 'react';
import { Receipt } from 'lucide-react';
import type { ModuleDescriptor } from '../core/module';
import { contributeToWorkOrder, type WorkOrderSlotProps } from '../workorder/contributions';

const settings = () => import('./settings/SalesSettings');
const links = () => import('./workorder-links');

/** A piece of the work-order detail, loaded on first use without holding up the rest of it. */
function slot(
  pick: (m: Awaited<ReturnType<typeof links>>) => ComponentType<WorkOrderSlotProps>,
): ComponentType<WorkOrderSlotProps> {
  const View = lazy(() => links().then((m) => ({ default: pick(m) })));
  return (props) => createElement(Suspense, { fallback: null }, createElement(View, props));
}

contributeToWorkOrder({
  actions: [
    { id: 'sales-quote', rank: 10, view: slot((m) => m.QuoteFromWorkOrder) },
    { id: 'sales-order', rank: 30, view: slot((m) => m.OrderFromWorkOrder) },
  ],
  tabs: [
    {
      id: 'sales',
      rank: 20,
      label: 'Preventivi e fatture',
      permission: ['sales.quote.read', 'sales.salesorder.read'],
      view: slot((m) => m.LinkedSalesDocuments),
    },
  ],
});

export const sales: ModuleDescriptor = {
  id: 'sales',
  label: 'Vendite',
  group: 'Moduli',
  permission: ['sales.quote.read'],
  icon: Receipt,
  mobile: true,
  view: lazy(() => import('./SalesScreen').then((m) => ({ default: m.SalesScreen }))),
  home: { rank: 6 },
  apps: ['sales', 'contracts'],
  documents: {
    Quote: 'quote',
    SalesOrder: 'order',
    Invoice: 'invoice',
    Ddt: 'ddt',
    Sal: 'sal',
  },
  contributes: {
    company: [
      {
        id: 'iva',
        label: 'IVA predefinita',
        permission: 'sales.settings.read',
        view: lazy(() => settings().then((m) => ({ default: m.DefaultVatTab }))),
      },
      {
        id: 'metodi',
        label: 'Metodi di pagamento',
        permission: 'sales.settings.read',
        view: lazy(() => settings().then((m) => ({ default: m.PaymentMethodsTab }))),
      },
      {
        id: 'termini',
        label: 'Termini di pagamento',
        permission: 'sales.settings.read',
        view: lazy(() => settings().then((m) => ({ default: m.PaymentTermsTab }))),
      },
      {
        id: 'modelli',
        label: 'Modelli di preventivo',
        permission: 'sales.settings.read',
        view: lazy(() => settings().then((m) => ({ default: m.QuoteTemplatesTab }))),
      },
      {
        id: 'calcolatore',
        label: 'Calcolatore imposte',
        permission: 'sales.taxcalculator.read',
        view: lazy(() => settings().then((m) => ({ default: m.TaxCalculatorTab }))),
      },
    ],
  },
};
