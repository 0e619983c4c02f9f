import type { ComponentType } from 'react';
import { useLoad } from '../core/load';
import { TabbedScreen, useScreenTabs, type ScreenTab } from '../core/TabbedScreen';
import type { TabProps } from './api';
import { timesheetApi } from './api';
import { Locations } from './Locations';
import { PunchView } from './PunchView';
import { Register } from './Register';
import { choiceAllows, type ChoiceGate } from './rules';

interface Tab extends ScreenTab {
  view: ComponentType<TabProps>;
  /** Shown only when the choices say so. */
  gate?: ChoiceGate;
}

// The hours and approval tabs join this list, between these, when they are built.
const TABS: readonly Tab[] = [
  { id: 'punch', label: 'Timbra', permission: 'timesheet.punch.create', view: PunchView },
  { id: 'punches', label: 'Timbrature', gate: 'can_manage_punches', view: Register },
  {
    id: 'locations',
    label: 'Luoghi di lavoro',
    permission: 'timesheet.punch.read',
    view: Locations,
  },
];

/** "Presenze": one tab per part the user may open; the first one opens. */
export function TimesheetScreen() {
  // Loaded once per opening; a failure only keeps the tabs that depend on it hidden.
  const choices = useLoad('timesheet/choices', timesheetApi.choices);
  const { tabs, current, choose } = useScreenTabs(
    TABS.filter((tab) => choiceAllows(choices.data, tab.gate)),
  );
  return (
    <TabbedScreen title="Presenze" tabs={tabs} current={current} onChoose={choose}>
      {current && <current.view key={current.id} choices={choices.data} />}
    </TabbedScreen>
  );
}
