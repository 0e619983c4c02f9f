// What later modules add to the work orders: buttons in the detail's action bar and tabs among its
// own, and what the screen hands the tabs they add to it. The work orders name no later module;
// each fills this registry when the list of modules is loaded.
import { createContext, useContext, type ComponentType } from 'react';
import type { Message } from '../core/MessageLine';
import type { WorkOrderChoices } from './api';

/** What a contributed button or tab gets from the detail. */
export interface WorkOrderSlotProps {
  /** The whole work order; a part that needs no more than its name may be given only that. */
  workorder: {
    id: number;
    number: string;
    title: string;
    status?: string;
    execution_notes?: string | null;
  };
  /** The detail's message line. */
  onMessage: (message: Message) => void;
  /** Something changed the work order: the detail loads again. */
  onChanged?: () => void;
  /**
   * Held by the detail while it shows this work order: what a tab keeps here (a form being
   * filled in) outlives the tab, which closes whenever another tab of the detail is chosen.
   */
  kept?: Map<string, unknown>;
}

/** What a contributed row button of a component or an operation gets from the lines tab. */
export interface WorkOrderRowProps extends WorkOrderSlotProps {
  line: { id: number; kind: 'component' | 'operation' };
}

/** A button on the rows of the "Acquisti" tab, shown while the work order is editable. */
export interface WorkOrderRowAction {
  id: string;
  rank: number;
  /** Which rows: components to buy, or operations bought from suppliers. */
  on: 'component' | 'operation';
  view: ComponentType<WorkOrderRowProps>;
}

/** A button of the action bar, shown while the work order is not frozen (cancelled or deleted). */
export interface WorkOrderAction {
  id: string;
  /** Place among the contributed buttons: lower first. */
  rank: number;
  view: ComponentType<WorkOrderSlotProps>;
}

export interface WorkOrderTab {
  id: string;
  /**
   * Place among the detail's tabs: data and lines are 0 to 2, the follow-ups 100, the documents
   * 200 and the history 210.
   */
  rank: number;
  label: string;
  /** Any one of these codes shows the tab. */
  permission: readonly string[];
  view: ComponentType<WorkOrderSlotProps>;
}

const actions: WorkOrderAction[] = [];
const tabs: WorkOrderTab[] = [];
const rowActions: WorkOrderRowAction[] = [];

const byRank = (a: { rank: number }, b: { rank: number }) => a.rank - b.rank;

/** Adds buttons and tabs; one id is added once, however often its module is loaded. */
export function contributeToWorkOrder(add: {
  actions?: readonly WorkOrderAction[];
  tabs?: readonly WorkOrderTab[];
  rowActions?: readonly WorkOrderRowAction[];
}): void {
  for (const a of add.actions ?? []) if (!actions.some((x) => x.id === a.id)) actions.push(a);
  for (const t of add.tabs ?? []) if (!tabs.some((x) => x.id === t.id)) tabs.push(t);
  for (const r of add.rowActions ?? []) {
    if (!rowActions.some((x) => x.id === r.id)) rowActions.push(r);
  }
  actions.sort(byRank);
  tabs.sort(byRank);
  rowActions.sort(byRank);
}

export function workOrderRowActions(on: 'component' | 'operation'): WorkOrderRowAction[] {
  return rowActions.filter((r) => r.on === on);
}

export function workOrderActions(): readonly WorkOrderAction[] {
  return actions;
}

export function workOrderTabs(): readonly WorkOrderTab[] {
  return tabs;
}

/** The screen's own tab of the work orders: other tabs open a work order there. */
export const WORKORDERS_TAB = 'workorders';

/** The id under which a module adds the requests tab: a work order links to its request there. */
export const REQUESTS_TAB = 'requests';

/** What the work-order screen hands each of its tabs, its own and those other modules add. */
export interface WorkOrderScreenState {
  choices: WorkOrderChoices;
  /** The number another tab handed to this one, for this opening of the tab only. */
  given?: string;
  /** Opens another tab of the screen on a number; nothing happens when that tab is not there. */
  open: (tab: string, number: string) => void;
}

export const WorkOrderScreenContext = createContext<WorkOrderScreenState | null>(null);

/** The screen's state, for a tab drawn inside it. */
export function useWorkOrderScreen(): WorkOrderScreenState {
  const state = useContext(WorkOrderScreenContext);
  if (!state) throw new Error('a work-order tab outside the work-order screen');
  return state;
}
