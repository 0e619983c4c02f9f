import type { ComponentType } from 'react';
import { errorText } from '../core/api';
import { useLoad } from '../core/load';
import { LookupTable } from '../core/lookup/LookupTable';
import { MessageLine } from '../core/MessageLine';
import { TabbedScreen, useScreenTabs, type ScreenTab } from '../core/TabbedScreen';
import { NO_CHOICES, warehouseApi, type TabProps } from './api';
import { Items } from './Items';
import { Locations } from './Locations';
import { CATEGORIES, warehousesLookup } from './lookups';
import { Movements } from './Movements';
import { StockView } from './StockView';

interface Tab extends ScreenTab {
  view: ComponentType<TabProps>;
  /** Shown only once the choices are there. */
  needsChoices: boolean;
}

// The dashboard and the inventories join this list when they are built.
const TABS: readonly Tab[] = [
  {
    id: 'stock',
    label: 'Giacenze',
    permission: 'warehouse.stock.read',
    view: StockView,
    needsChoices: true,
  },
  {
    id: 'items',
    label: 'Articoli',
    permission: 'warehouse.item.read',
    view: Items,
    needsChoices: true,
  },
  {
    id: 'movements',
    label: 'Movimenti',
    permission: 'warehouse.movement.read',
    view: Movements,
    needsChoices: true,
  },
  {
    id: 'warehouses',
    label: 'Magazzini',
    permission: 'warehouse.warehouse.read',
    view: ({ choices }) => <LookupTable description={warehousesLookup(choices)} />,
    needsChoices: true,
  },
  {
    id: 'locations',
    label: 'Ubicazioni',
    permission: 'warehouse.location.read',
    view: Locations,
    needsChoices: false,
  },
  {
    id: 'categories',
    label: 'Categorie',
    permission: 'warehouse.item.read',
    view: () => <LookupTable description={CATEGORIES} />,
    needsChoices: false,
  },
];

/** "Magazzino": one tab per part the user may open; the first one opens. */
export function WarehouseScreen() {
  const { tabs, current, choose } = useScreenTabs(TABS);
  // Loaded once per opening of the module; the tabs that list codes wait for it.
  const choices = useLoad('warehouse/choices', warehouseApi.choices);

  let content = null;
  if (current && current.needsChoices && choices.data === undefined) {
    content =
      choices.error === undefined ? (
        <p className="text-muted">Caricamento…</p>
      ) : (
        <MessageLine message={{ ok: false, text: errorText(choices.error) }} />
      );
  } else if (current) {
    content = <current.view key={current.id} choices={choices.data ?? NO_CHOICES} />;
  }

  return (
    <TabbedScreen title="Magazzino" tabs={tabs} current={current} onChoose={choose}>
      {content}
    </TabbedScreen>
  );
}
