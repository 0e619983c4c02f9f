import { useState } from 'react';
import { useLoad } from '../core/load';
import { TabbedScreen, useScreenTabs, type ScreenTab } from '../core/TabbedScreen';
import { workorderApi } from './api';
import { Requests } from './Requests';
import { Schedules } from './Schedules';
import { WorkOrders } from './WorkOrders';

const TABS: readonly ScreenTab[] = [
  { id: 'workorders', label: 'WorkOrder', permission: 'workorder.workorder.read' },
  { id: 'requests', label: 'Richieste', permission: 'workorder.request.read' },
  { id: 'schedules', label: 'Programmazioni', permission: 'workorder.schedule.read' },
];

/** A number one tab hands to another; each hand-over opens the target tab afresh. */
interface Handoff {
  tab: string;
  number: string;
  round: number;
}

/** "WorkOrder": the choices load once and every tab shares them; until then, a wait line. */
export function WorkOrderScreen() {
  const { tabs, current, choose } = useScreenTabs(TABS);
  const choices = useLoad(current ? 'workorder/choices' : null, workorderApi.choices);
  const [handoff, setHandoff] = useState<Handoff | null>(null);
  const handTo = (tab: string) => (number: string) => {
    if (!tabs.some((t) => t.id === tab)) return;
    setHandoff((h) => ({ tab, number, round: (h?.round ?? 0) + 1 }));
    choose(tab);
  };
  const given = handoff && handoff.tab === current?.id ? handoff : null;
  const key = `${current?.id}#${given?.round ?? 0}`;
  const pick = (id: string) => {
    setHandoff(null);
    choose(id);
  };

  return (
    <TabbedScreen title="WorkOrder" tabs={tabs} current={current} onChoose={pick}>
      {choices.data === undefined ? (
        <p className="text-muted">Caricamento…</p>
      ) : current?.id === 'workorders' ? (
        <WorkOrders
          key={key}
          choices={choices.data}
          initialQuery={given?.number}
          onOpenRequest={handTo('requests')}
        />
      ) : current?.id === 'requests' ? (
        <Requests
          key={key}
          choices={choices.data}
          initialNumber={given?.number}
          onOpenWorkOrder={handTo('workorders')}
        />
      ) : current?.id === 'schedules' ? (
        <Schedules key={key} choices={choices.data} onOpenWorkOrder={handTo('workorders')} />
      ) : null}
    </TabbedScreen>
  );
}
