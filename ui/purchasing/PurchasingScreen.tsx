import { errorText } from '../core/api';
import { useDocumentOpening } from '../core/business-documents/opening';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MessageLine } from '../core/MessageLine';
import { useSession } from '../core/session';
import { TabbedScreen, useScreenTabs, type ScreenTab } from '../core/TabbedScreen';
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

/** "Acquisti": the choice lists and the lookups load once, every tab shares them. */
export function PurchasingScreen() {
  const t = useTranslate();
  const { tabs, current, choose } = useScreenTabs(TABS);
  const user = useSession((s) => s.user);
  const choices = useLoad(current ? 'purchasing/choices' : null, purchasingApi.choices);
  const lookups = useLoad(current ? 'purchasing/lookups' : null, () => purchasingApi.lookups(user));
  const { opening, open, chooseTab } = useDocumentOpening('purchasing', TAB_OF_KIND, tabs, choose);

  const kindId = current ? KIND_OF_TAB[current.id] : undefined;
  const loadedChoices = choices.data;
  const loadedLookups = lookups.data;
  return (
    <TabbedScreen title="Acquisti" tabs={tabs} current={current} onChoose={chooseTab}>
      {loadedChoices === undefined || loadedLookups === undefined ? (
        <>
          {choices.error !== undefined && (
            <MessageLine message={{ ok: false, text: errorText(choices.error) }} />
          )}
          <p className="text-muted">{t('Caricamento…')}</p>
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
            initialMessage={opening?.message ?? null}
            onOpen={open}
          />
        )
      )}
    </TabbedScreen>
  );
}
