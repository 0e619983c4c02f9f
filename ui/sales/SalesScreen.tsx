import { errorText } from '../core/api';
import { useDocumentOpening } from '../core/business-documents/opening';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MessageLine } from '../core/MessageLine';
import { useSession } from '../core/session';
import { TabbedScreen, useScreenTabs, type ScreenTab } from '../core/TabbedScreen';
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

/** "Vendite": the choice lists and the lookups load once, every tab shares them. */
export function SalesScreen() {
  const t = useTranslate();
  const { tabs, current, choose } = useScreenTabs(TABS);
  const user = useSession((s) => s.user);
  const choices = useLoad(current ? 'sales/choices' : null, salesApi.choices);
  const lookups = useLoad(current ? 'sales/lookups' : null, () => salesApi.lookups(user));
  const { opening, open, chooseTab } = useDocumentOpening('sales', TAB_OF_KIND, tabs, choose);

  const kind = current ? KIND_OF_TAB[current.id as keyof typeof KIND_OF_TAB] : undefined;
  return (
    <TabbedScreen title="Vendite" tabs={tabs} current={current} onChoose={chooseTab}>
      {choices.data === undefined || lookups.data === undefined ? (
        <>
          {choices.error !== undefined && (
            <MessageLine message={{ ok: false, text: errorText(choices.error) }} />
          )}
          <p className="text-muted">{t('Caricamento…')}</p>
        </>
      ) : (
        kind && (
          <SalesDocuments
            key={`${kind.id}.${opening?.round ?? 0}`}
            kind={kind}
            choices={choices.data}
            lookups={lookups.data}
            initialId={opening?.id ?? null}
            initialMessage={opening?.message ?? null}
            onOpen={open}
          />
        )
      )}
    </TabbedScreen>
  );
}
