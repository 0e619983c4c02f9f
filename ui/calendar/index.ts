// "Calendario": the company's shared agenda, with its calendars, events and synchronisation.
import { lazy } from 'react';
import { CalendarDays } from 'lucide-react';
import type { ModuleDescriptor } from '../core/module';

export const calendar: ModuleDescriptor = {
  id: 'calendar',
  label: 'Calendario',
  group: 'Trasversali',
  permission: ['calendar.event.read'],
  icon: CalendarDays,
  mobile: true,
  home: { rank: 7 },
  apps: ['calendar'],
  view: lazy(() => import('./CalendarScreen').then((m) => ({ default: m.CalendarScreen }))),
};
