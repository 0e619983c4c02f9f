// "Documenti": the archive of every attachment, where it is stored, and its categories.
import { lazy } from 'react';
import { FileText } from 'lucide-react';
import type { ModuleDescriptor } from '../core/module';

export const documenti: ModuleDescriptor = {
  id: 'documenti',
  label: 'Documenti',
  group: 'Trasversali',
  permission: ['documenti.documento.read'],
  icon: FileText,
  mobile: true,
  home: { rank: 8 },
  apps: ['documenti'],
  view: lazy(() => import('./DocumentsScreen').then((m) => ({ default: m.DocumentsScreen }))),
};
