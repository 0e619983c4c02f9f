import { useState, type ComponentType } from 'react';
import { useTranslate } from '../core/lang';
import { LookupTable } from '../core/lookup/LookupTable';
import { userCan, useSession } from '../core/session';
import { CURRENCIES, UNITS_OF_MEASURE } from './lookups';

interface Tab {
  id: string;
  /** Italian label; shown through `translate`. */
  label: string;
  permission: string;
  view: ComponentType;
}

function UnitsOfMeasure() {
  return <LookupTable description={UNITS_OF_MEASURE} />;
}

function Currencies() {
  return <LookupTable description={CURRENCIES} />;
}

// The asset tree, resources, codes and cost centres join these tabs as they are built.
const TABS: readonly Tab[] = [
  { id: 'ums', label: 'Unità di misura', permission: 'asset.um.read', view: UnitsOfMeasure },
  { id: 'currencies', label: 'Valute', permission: 'asset.currency.read', view: Currencies },
];

/** "Anagrafica": one tab per registry list the user may read; the first one opens. */
export function Registry() {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const tabs = TABS.filter((tab) => userCan(user, tab.permission));
  const [chosen, setChosen] = useState<string | null>(null);
  const current = tabs.find((tab) => tab.id === chosen) ?? tabs[0];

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
          <current.view key={current.id} />
        </div>
      )}
    </div>
  );
}
