// "Stampanti": registered printers, label templates and the print log.
import { lazy } from 'react';
import { Printer } from 'lucide-react';
import type { ModuleDescriptor } from '../core/module';

export const printing: ModuleDescriptor = {
  id: 'printing',
  label: 'Stampanti',
  group: 'Trasversali',
  permission: ['printing.printer.read'],
  icon: Printer,
  apps: ['printing'],
  view: lazy(() => import('./Printing').then((m) => ({ default: m.Printing }))),
};
