import { Suspense, useMemo, useState, type ComponentType } from 'react';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { contributedTabs, type ScreenProps } from '../core/module';
import { TabbedScreen, useScreenTabs, type ScreenTab } from '../core/TabbedScreen';
import { workorderApi } from './api';
import {
  REQUESTS_TAB,
  WORKORDERS_TAB,
  useWorkOrderScreen,
  WorkOrderScreenContext,
  type WorkOrderScreenState,
} from './contributions';
import { WorkOrders } from './WorkOrders';
import './workorder.css';

interface Tab extends ScreenTab {
  /** Reads the choices and the hand-overs through `useWorkOrderScreen`. */
  view: ComponentType;
}

function WorkOrdersTab() {
  const { choices, given, open } = useWorkOrderScreen();
  return (
    <WorkOrders
      choices={choices}
      initialQuery={given}
      onOpenRequest={(number) => open(REQUESTS_TAB, number)}
    />
  );
}

// The tabs other modules add (requests, schedules) follow, in the order of the list of modules.
const OWN_TABS: readonly Tab[] = [
  {
    id: WORKORDERS_TAB,
    label: 'WorkOrder',
    permission: 'workorder.workorder.read',
    view: WorkOrdersTab,
  },
];

/** A number one tab hands to another; each hand-over opens the target tab afresh. */
interface Handoff {
  tab: string;
  number: string;
  round: number;
}

/** "WorkOrder": the choices load once and every tab shares them; until then, a wait line. */
export function WorkOrderScreen({ modules }: ScreenProps) {
  const t = useTranslate();
  const all = useMemo(() => [...OWN_TABS, ...contributedTabs(modules, 'workorder')], [modules]);
  const { tabs, current, choose } = useScreenTabs(all);
  const choices = useLoad(current ? 'workorder/choices' : null, workorderApi.choices);
  const [handoff, setHandoff] = useState<Handoff | null>(null);
  const given = handoff && handoff.tab === current?.id ? handoff : null;
  const key = `${current?.id}#${given?.round ?? 0}`;
  const pick = (id: string) => {
    setHandoff(null);
    choose(id);
  };
  const state: WorkOrderScreenState | null = choices.data
    ? {
        choices: choices.data,
        given: given?.number,
        open: (tab, number) => {
          if (!tabs.some((x) => x.id === tab)) return;
          setHandoff((h) => ({ tab, number, round: (h?.round ?? 0) + 1 }));
          choose(tab);
        },
      }
    : null;

  return (
    <TabbedScreen title="WorkOrder" tabs={tabs} current={current} onChoose={pick}>
      {state === null ? (
        <p className="text-muted">Caricamento…</p>
      ) : (
        current && (
          <WorkOrderScreenContext.Provider value={state}>
            {/* A tab another module adds loads on first use; the tabs stay while it does. */}
            <Suspense fallback={<p className="text-muted">{t('Caricamento…')}</p>}>
              <current.view key={key} />
            </Suspense>
          </WorkOrderScreenContext.Provider>
        )
      )}
    </TabbedScreen>
  );
}
