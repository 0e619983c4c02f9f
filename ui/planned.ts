// Modules the sidebar already offers whose screens are not built yet: the frame shows a calm
// "not available yet" view for them. A module that lands takes its descriptor from here into its
// own folder, and its line in modules.ts names that folder instead.
import { ChartColumn, Database, FilePen, HardDrive, IdCard, Settings } from 'lucide-react';
import type { ModuleDescriptor } from './core/module';

export const reporting: ModuleDescriptor = {
  id: 'reporting',
  label: 'Reporting',
  group: 'Moduli',
  permission: ['reporting.statistics.read'],
  icon: ChartColumn,
  planned: true,
  home: { rank: 9 },
};

export const hr: ModuleDescriptor = {
  id: 'hr',
  label: 'Risorse umane',
  group: 'Moduli',
  permission: ['hr.absence.read', 'hr.employee.read'],
  icon: IdCard,
  planned: true,
  mobile: true,
};

export const pdf: ModuleDescriptor = {
  id: 'pdf',
  label: 'Componi PDF',
  group: 'Trasversali',
  permission: ['pdf.document.create'],
  icon: FilePen,
  planned: true,
  mobile: true,
  home: { rank: 10 },
  apps: ['pdf'],
};

export const query: ModuleDescriptor = {
  id: 'query',
  label: 'Interrogazione libera',
  group: 'Trasversali',
  permission: ['query.sql.read'],
  icon: Database,
  planned: true,
};

export const configuration: ModuleDescriptor = {
  id: 'configuration',
  label: 'Configurazione',
  group: 'Sistema',
  permission: ['users.configuration.read'],
  icon: Settings,
  planned: true,
};

export const backup: ModuleDescriptor = {
  id: 'backup',
  label: 'Backup e Privacy',
  group: 'Sistema',
  permission: ['users.configuration.update'],
  icon: HardDrive,
  planned: true,
  superuser: true,
  apps: ['kuvo'],
};
