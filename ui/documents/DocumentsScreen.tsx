import type { ComponentType } from 'react';
import { LookupTable } from '../core/lookup/LookupTable';
import { TabbedScreen, useScreenTabs, type ScreenTab } from '../core/TabbedScreen';
import { ArchiveTab } from './ArchiveTab';
import { CATEGORIES } from './categories';
import { StorageTab } from './StorageTab';

interface Tab extends ScreenTab {
  view: ComponentType;
}

const TABS: readonly Tab[] = [
  { id: 'archive', label: 'Archivio', view: ArchiveTab },
  { id: 'storage', label: 'Archiviazione', view: StorageTab },
  {
    id: 'categories',
    label: 'Categorie',
    permission: 'documenti.categoria.read',
    view: () => <LookupTable description={CATEGORIES} />,
  },
];

export function DocumentsScreen() {
  const { tabs, current, choose } = useScreenTabs(TABS);
  return (
    <TabbedScreen title="Documenti" tabs={tabs} current={current} onChoose={choose}>
      {current && <current.view key={current.id} />}
    </TabbedScreen>
  );
}
