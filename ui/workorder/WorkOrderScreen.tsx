import { useLoad } from '../core/load';
import { TabbedScreen, useScreenTabs, type ScreenTab } from '../core/TabbedScreen';
import { workorderApi } from './api';
import { WorkOrders } from './WorkOrders';

// Requests, schedules and the planning board join these tabs when they are built.
const TABS: readonly ScreenTab[] = [
  { id: 'workorders', label: 'WorkOrder', permission: 'workorder.workorder.read' },
];

/** "WorkOrder": the choices load once and every tab shares them; until then, a wait line. */
export function WorkOrderScreen() {
  const { tabs, current, choose } = useScreenTabs(TABS);
  // A user who may read requests only has no tab here yet, and no choices to wait for.
  const choices = useLoad(current ? 'workorder/choices' : null, workorderApi.choices);
  return (
    <TabbedScreen title="WorkOrder" tabs={tabs} current={current} onChoose={choose}>
      {choices.data === undefined ? (
        <p className="text-muted">Caricamento…</p>
      ) : (
        current && <WorkOrders key={current.id} choices={choices.data} />
      )}
    </TabbedScreen>
  );
}
