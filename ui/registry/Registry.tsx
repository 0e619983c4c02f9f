import type { ComponentType } from 'react';
import { useLoad } from '../core/load';
import type { ScreenProps } from '../core/module';
import { LookupTable } from '../core/lookup/LookupTable';
import { TabbedScreen, useScreenTabs, type ScreenTab } from '../core/TabbedScreen';
import { AssetScreen } from './AssetScreen';
import { NO_TYPES, registryApi, type TabProps } from './api';
import { codesLookup, COST_CENTRES, CURRENCIES, RESOURCE_TYPES, UNITS_OF_MEASURE } from './lookups';
import { Resources } from './Resources';

interface Tab extends ScreenTab {
  view: ComponentType<TabProps>;
}

const TABS: readonly Tab[] = [
  { id: 'assets', label: 'Asset', permission: 'asset.asset.read', view: AssetScreen },
  {
    id: 'codes',
    label: 'Codici',
    permission: 'asset.code.read',
    view: ({ types }) => <LookupTable description={codesLookup(types)} />,
  },
  { id: 'resources', label: 'Risorse', permission: 'asset.resource.read', view: Resources },
  {
    id: 'resource-types',
    label: 'Tipi risorsa',
    permission: 'asset.resource.read',
    view: () => <LookupTable description={RESOURCE_TYPES} />,
  },
  {
    id: 'cost-centres',
    label: 'Centri di costo',
    permission: 'asset.costcentre.read',
    view: () => <LookupTable description={COST_CENTRES} />,
  },
  {
    id: 'ums',
    label: 'Unità di misura',
    permission: 'asset.um.read',
    view: () => <LookupTable description={UNITS_OF_MEASURE} />,
  },
  {
    id: 'currencies',
    label: 'Valute',
    permission: 'asset.currency.read',
    view: () => <LookupTable description={CURRENCIES} />,
  },
];

/** "Anagrafica": one tab per registry list the user may read; the first one opens. */
export function Registry({ modules }: ScreenProps) {
  const { tabs, current, choose } = useScreenTabs(TABS);
  // Without types the choices stay empty; nothing to report.
  const types = useLoad('asset/types', registryApi.types).data ?? NO_TYPES;

  return (
    <TabbedScreen title="Anagrafica" tabs={tabs} current={current} onChoose={choose}>
      {current && <current.view key={current.id} types={types} modules={modules} />}
    </TabbedScreen>
  );
}
