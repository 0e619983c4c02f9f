// "Azienda": the company's own data, its PDF header and logo, its fiscal profile, and the tabs
// other modules add to it.
import { lazy } from 'react';
import { Building2 } from 'lucide-react';
import type { ModuleDescriptor } from '../core/module';

export const company: ModuleDescriptor = {
  id: 'company',
  label: 'Azienda',
  group: 'Sistema',
  permission: ['users.company.read', 'sales.settings.read', 'sales.taxcalculator.read'],
  icon: Building2,
  view: lazy(() => import('./CompanyScreen').then((m) => ({ default: m.CompanyScreen }))),
};
