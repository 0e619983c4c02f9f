// What later modules add to the item detail: lines under its facts and buttons in its action bar.
// The warehouse names no later module; each fills this registry when the list of modules is
// loaded.
import type { ComponentType } from 'react';
import type { Message } from '../core/MessageLine';

/** What a contributed piece gets from the item detail. */
export interface ItemSlotProps {
  item: {
    id: number;
    item_type: string;
    needs_reorder: boolean;
    reorder_check_enabled?: boolean;
    is_active?: boolean;
    um_symbol?: string | null;
  };
  /** The detail's message line. */
  onMessage: (message: Message) => void;
  /** Something changed the item: the detail and the list load again. */
  onChanged: () => void;
  /** The round of the detail's loads: a contributed piece loads again when it moves. */
  round: string;
}

export interface ItemSlot {
  id: string;
  rank: number;
  view: ComponentType<ItemSlotProps>;
}

const facts: ItemSlot[] = [];
const actions: ItemSlot[] = [];

const byRank = (a: { rank: number }, b: { rank: number }) => a.rank - b.rank;

/** Adds lines and buttons; one id is added once, however often its module is loaded. */
export function contributeToItem(add: {
  facts?: readonly ItemSlot[];
  actions?: readonly ItemSlot[];
}): void {
  for (const f of add.facts ?? []) if (!facts.some((x) => x.id === f.id)) facts.push(f);
  for (const a of add.actions ?? []) if (!actions.some((x) => x.id === a.id)) actions.push(a);
  facts.sort(byRank);
  actions.sort(byRank);
}

export function itemFacts(): readonly ItemSlot[] {
  return facts;
}

export function itemActions(): readonly ItemSlot[] {
  return actions;
}
