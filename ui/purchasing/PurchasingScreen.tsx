import { useEffect, useState } from 'react';
import { errorText } from '../core/api';
import { useLoad } from '../core/load';
import { MessageLine } from '../core/MessageLine';
import { useSession } from '../core/session';
import { TabbedScreen, useScreenTabs, type ScreenTab } from '../core/TabbedScreen';
import { useUi, type DocRequest } from '../core/ui';
import { KINDS, purchasingApi, type KindId } from './api';
import { PurchaseDocuments } from './PurchaseDocuments';
import { Suppliers } from './Suppliers';

// Receipts, supplier invoices, payments and contracts join these tabs when they are built.
const TABS: readonly ScreenTab[] = [
  { id: 'requests', label: 'Richieste', permission: 'purchasing.request.read' },
  { id: 'quotes', label: 'Offerte', permission: 'purchasing.quote.read' },
  { id: 'orders', label: 'Ordini', permission: 'purchasing.purchaseorder.read' },
  { id: 'suppliers', label: 'Fornitori', permission: 'purchasing.supplier.read' },
];

const TAB_OF_KIND: Readonly<Record<string, string>> = {
  request: 'requests',
  quote: 'quotes',
  order: 'orders',
};
const KIND_OF_TAB: Readonly<Record<string, KindId>> = {
  requests: 'request',
  quotes: 'quote',
  orders: 'order',
};

/** Which document to open, once: a new request (or a tab click) replaces it. */
interface Opening {
  id: number;
  round: number;
}

/** "Acquisti": the choice lists and the lookups load once, every tab shares them. */
export function PurchasingScreen() {
  const { tabs, current, choose } = useScreenTabs(TABS);
  const user = useSession((s) => s.user);
  const choices = useLoad(current ? 'purchasing/choices' : null, purchasingApi.choices);
  const lookups = useLoad(current ? 'purchasing/lookups' : null, () => purchasingApi.lookups(user));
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
  if (request && request.screen === 'purchasing' && request !== taken) {
    setTaken(request);
    open(request.kind, request.id);
  }
  useEffect(() => {
    if (taken && useUi.getState().docRequest === taken) useUi.getState().clearDocRequest();
  }, [taken]);

  const kindId = current ? KIND_OF_TAB[current.id] : undefined;
  const loadedChoices = choices.data;
  const loadedLookups = lookups.data;
  return (
    <TabbedScreen
      title="Acquisti"
      tabs={tabs}
      current={current}
      onChoose={(id) => {
        setOpening(null);
        choose(id);
      }}
    >
      {loadedChoices === undefined || loadedLookups === undefined ? (
        <>
          {choices.error !== undefined && (
            <MessageLine message={{ ok: false, text: errorText(choices.error) }} />
          )}
          <p className="text-muted">Caricamento…</p>
        </>
      ) : current?.id === 'suppliers' ? (
        <Suppliers choices={loadedChoices} lookups={loadedLookups} />
      ) : (
        kindId && (
          <PurchaseDocuments
            key={`${kindId}.${opening?.round ?? 0}`}
            kind={KINDS[kindId]}
            choices={loadedChoices}
            lookups={loadedLookups}
            initialId={opening?.id ?? null}
            onOpen={open}
          />
        )
      )}
    </TabbedScreen>
  );
}
