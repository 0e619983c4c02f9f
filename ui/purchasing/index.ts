// "Acquisti": requests, supplier quotes, purchase orders and supplier profiles on its own screen;
// the work-order detail and the item detail get their purchasing buttons and lines from here.
import { createElement, lazy, Suspense, type ComponentType } from 'react';
import { ShoppingCart } from 'lucide-react';
import type { ModuleDescriptor } from '../core/module';
import { contributeToItem, type ItemSlotProps } from '../warehouse/contributions';
import {
  contributeToWorkOrder,
  type WorkOrderRowProps,
  type WorkOrderSlotProps,
} from '../workorder/contributions';

const workorderLinks = () => import('./workorder-links');
const warehouseLinks = () => import('./warehouse-links');

/** A piece of another module's detail, loaded on first use without holding up the rest of it. */
function lazySlot<P extends object, M>(
  load: () => Promise<M>,
  pick: (m: M) => ComponentType<P>,
): ComponentType<P> {
  const View = lazy(() => load().then((m) => ({ default: pick(m) })));
  return (props: P) => createElement(Suspense, { fallback: null }, createElement(View, props));
}

contributeToWorkOrder({
  actions: [
    {
      id: 'purchasing-request',
      rank: 20,
      view: lazySlot<WorkOrderSlotProps, Awaited<ReturnType<typeof workorderLinks>>>(
        workorderLinks,
        (m) => m.RequestFromWorkOrder,
      ),
    },
  ],
  tabs: [
    {
      id: 'purchasing',
      rank: 10,
      label: "Richieste d'acquisto",
      permission: ['purchasing.request.read'],
      view: lazySlot<WorkOrderSlotProps, Awaited<ReturnType<typeof workorderLinks>>>(
        workorderLinks,
        (m) => m.LinkedRequests,
      ),
    },
  ],
  rowActions: (['component', 'operation'] as const).map((on) => ({
    id: `purchasing-cart-${on}`,
    rank: 10,
    on,
    view: lazySlot<WorkOrderRowProps, Awaited<ReturnType<typeof workorderLinks>>>(
      workorderLinks,
      (m) => m.RequestForLine,
    ),
  })),
});

contributeToItem({
  facts: [
    {
      id: 'purchasing-open-lines',
      rank: 10,
      view: lazySlot<ItemSlotProps, Awaited<ReturnType<typeof warehouseLinks>>>(
        warehouseLinks,
        (m) => m.OpenPurchaseLines,
      ),
    },
  ],
  actions: [
    {
      id: 'purchasing-reorder',
      rank: 10,
      view: lazySlot<ItemSlotProps, Awaited<ReturnType<typeof warehouseLinks>>>(
        warehouseLinks,
        (m) => m.ReorderItem,
      ),
    },
  ],
});

export const purchasing: ModuleDescriptor = {
  id: 'purchasing',
  label: 'Acquisti',
  group: 'Moduli',
  permission: ['purchasing.request.read'],
  icon: ShoppingCart,
  mobile: true,
  view: lazy(() => import('./PurchasingScreen').then((m) => ({ default: m.PurchasingScreen }))),
  home: { rank: 5 },
  apps: ['purchasing'],
  documents: {
    PurchaseRequest: 'request',
    PurchaseQuote: 'quote',
    PurchaseOrder: 'order',
    SupplierInvoice: 'invoice',
    GoodsReceipt: 'receipt',
  },
};
