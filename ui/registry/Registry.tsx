import { useEffect, useState, type ComponentType } from 'react';
import { useTranslate } from '../core/lang';
import { LookupTable } from '../core/lookup/LookupTable';
import { userCan, useSession } from '../core/session';
import { AssetScreen } from './AssetScreen';
import { NO_TYPES, registryApi, type RegistryTypes } from './api';
import { codesLookup, COST_CENTRES, CURRENCIES, RESOURCE_TYPES, UNITS_OF_MEASURE } from './lookups';
import { Resources } from './Resources';

/** What every tab gets from the frame: the asset and resource types, loaded once. */
export interface TabProps {
  types: RegistryTypes;
}

interface Tab {
  id: string;
  /** Italian label; shown through `translate`. */
  label: string;
  permission: string;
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
export function Registry() {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const tabs = TABS.filter((tab) => userCan(user, tab.permission));
  const [chosen, setChosen] = useState<string | null>(null);
  const current = tabs.find((tab) => tab.id === chosen) ?? tabs[0];
  const [types, setTypes] = useState<RegistryTypes>(NO_TYPES);

  useEffect(() => {
    let open = true;
    // Without types the choices stay empty; nothing to report.
    registryApi.types().then(
      (reply) => open && reply && setTypes(reply),
      () => undefined,
    );
    return () => {
      open = false;
    };
  }, []);

  return (
    <div className="screen">
      <h1 className="screen__title">{t('Anagrafica')}</h1>
      {tabs.length > 0 && (
        <div className="tabs" role="tablist">
          {tabs.map((tab) => (
            <button
              key={tab.id}
              type="button"
              role="tab"
              className="tabs__tab"
              aria-selected={tab === current}
              onClick={() => setChosen(tab.id)}
            >
              {t(tab.label)}
            </button>
          ))}
        </div>
      )}
      {current && (
        <div className="card" role="tabpanel" aria-label={t(current.label)}>
          <current.view key={current.id} types={types} />
        </div>
      )}
    </div>
  );
}
