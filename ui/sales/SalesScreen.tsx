import { useEffect, useState } from 'react';
import { errorText } from '../core/api';
import { useLoad } from '../core/load';
import { MessageLine } from '../core/MessageLine';
import { useSession } from '../core/session';
import { TabbedScreen, useScreenTabs, type ScreenTab } from '../core/TabbedScreen';
import { useUi, type DocRequest } from '../core/ui';
import { ORDER, QUOTE, salesApi } from './api';
import { SalesDocuments } from './SalesDocuments';

// Delivery notes, invoices, progress statements, collections, contracts and price lists join
// these tabs when they are built.
const TABS: readonly ScreenTab[] = [
  { id: 'quotes', label: 'Preventivi', permission: 'sales.quote.read' },
  { id: 'orders', label: 'Ordini', permission: 'sales.salesorder.read' },
];

const TAB_OF_KIND: Readonly<Record<string, string>> = { quote: 'quotes', order: 'orders' };
const KIND_OF_TAB = { quotes: QUOTE, orders: ORDER } as const;

/** Which document to open, once: a new request (or a tab click) replaces it. */
interface Opening {
  id: number;
  round: number;
}

/** "Vendite": the choice lists and the lookups load once, every tab shares them. */
export function SalesScreen() {
  const { tabs, current, choose } = useScreenTabs(TABS);
  const user = useSession((s) => s.user);
  const choices = useLoad(current ? 'sales/choices' : null, salesApi.choices);
  const lookups = useLoad(current ? 'sales/lookups' : null, () => salesApi.lookups(user));
  const request = useUi((s) => s.docRequest);
  const [opening, setOpening] = useState<Opening | null>(null);
  const [taken, setTaken] = useState<DocRequest | null>(null);

  const open = (kind: string, id: number) => {
    const tab = TAB_OF_KIND[kind];
    if (!tab || !tabs.some((t) => t.id === tab)) return;
    choose(tab);
    setOpening((o) => ({ id, round: (o?.round ?? 0) + 1 }));
  };

  // A document another screen asked for (the history, the home, a work order): taken once, then
  // cleared, so that coming back to this screen later does not open it again.
  if (request && request.screen === 'sales' && request !== taken) {
    setTaken(request);
    open(request.kind, request.id);
  }
  useEffect(() => {
    if (taken && useUi.getState().docRequest === taken) useUi.getState().clearDocRequest();
  }, [taken]);

  const kind = current ? KIND_OF_TAB[current.id as keyof typeof KIND_OF_TAB] : undefined;
  return (
    <TabbedScreen
      title="Vendite"
      tabs={tabs}
      current={current}
      onChoose={(id) => {
        setOpening(null);
        choose(id);
      }}
    >
      {choices.data === undefined || lookups.data === undefined ? (
        <>
          {choices.error !== undefined && (
            <MessageLine message={{ ok: false, text: errorText(choices.error) }} />
          )}
          <p className="text-muted">Caricamento…</p>
        </>
      ) : (
        kind && (
          <SalesDocuments
            key={`${kind.id}.${opening?.round ?? 0}`}
            kind={kind}
            choices={choices.data}
            lookups={lookups.data}
            initialId={opening?.id ?? null}
            onOpen={open}
          />
        )
      )}
    </TabbedScreen>
  );
}
