import type { ComponentType } from 'react';
import { TabbedScreen, useScreenTabs, type ScreenTab } from '../core/TabbedScreen';
import { ActivityTab } from './ActivityTab';
import { EventsTab } from './EventsTab';
import { SessionsTab } from './SessionsTab';

interface Tab extends ScreenTab {
  view: ComponentType;
}

const TABS: readonly Tab[] = [
  { id: 'events', label: 'Eventi', view: EventsTab },
  { id: 'activity', label: 'Attività utente', view: ActivityTab },
  { id: 'sessions', label: 'Sessioni e accessi', view: SessionsTab },
];

export function AuditScreen() {
  const { tabs, current, choose } = useScreenTabs(TABS);
  return (
    <TabbedScreen title="Registro modifiche" tabs={tabs} current={current} onChoose={choose}>
      {current && <current.view key={current.id} />}
    </TabbedScreen>
  );
}
