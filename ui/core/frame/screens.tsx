// The view of each screen id. A module registers its view here when it is built; until then (and
// for any id outside the list) the main area stays empty.
import type { ComponentType } from 'react';
import { Printing } from '../../printing/Printing';
import { Registry } from '../../registry/Registry';
import { Home } from '../home/Home';
import type { ScreenId } from '../ui';

const VIEWS: Readonly<Record<ScreenId, ComponentType | null>> = {
  home: Home,
  asset: Registry,
  warehouse: null,
  workorder: null,
  purchasing: null,
  sales: null,
  reporting: null,
  hr: null,
  timesheet: null,
  calendar: null,
  documenti: null,
  pdf: null,
  printing: Printing,
  query: null,
  users: null,
  company: null,
  configuration: null,
  backup: null,
  audit: null,
};

export function ScreenView({ screen }: { screen: string }) {
  const View = Object.hasOwn(VIEWS, screen) ? VIEWS[screen as ScreenId] : null;
  return View ? <View /> : null;
}
