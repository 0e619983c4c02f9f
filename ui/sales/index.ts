// "Vendite". Its documents screen is not built yet (the sidebar says so); its settings are built
// and shown as tabs of the company screen.
import { lazy } from 'react';
import { Receipt } from 'lucide-react';
import type { ModuleDescriptor } from '../core/module';

const settings = () => import('./settings/SalesSettings');

export const sales: ModuleDescriptor = {
  id: 'sales',
  label: 'Vendite',
  group: 'Moduli',
  permission: ['sales.quote.read'],
  icon: Receipt,
  mobile: true,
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
