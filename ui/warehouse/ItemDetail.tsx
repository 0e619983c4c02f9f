import { confirmDialog } from '../core/ask';
import { useState } from 'react';
import { runner, useAction } from '../core/action';
import { errorText } from '../core/api';
import { DocumentsPanel } from '../core/documents/DocumentsPanel';
import { formatMoney, formatNumber } from '../core/format';
import { HistoryPanel } from '../core/history/HistoryPanel';
import { useTick } from '../core/live';
import { useLoad } from '../core/load';
import { MessageLine, type Message } from '../core/MessageLine';
import { recordPdf } from '../core/printing/pdf';
import { LabelButton, PdfButton, PrintButton } from '../core/printing/PrintButtons';
import { userCan, useSession } from '../core/session';
import { warehouseApi, type Item, type WarehouseChoices } from './api';
import { factsLine, pdfFileName } from './items';
import { itemActions, itemFacts, type ItemSlotProps } from './contributions';
import { ItemStock } from './ItemStock';
import { MovementDialog, type MovementPreset } from './MovementDialog';

type ItemTab = 'stock' | 'documents' | 'history';

interface ItemDetailProps {
  itemId: number;
  /** Moves when the item changed here, to load it again. */
  round: number;
  choices: WarehouseChoices;
  onEdit: (item: Item) => void;
  /** Something about the item changed here: the list loads again. */
  onChanged: () => void;
  onDeleted: () => void;
}

/** One item: what and where it is, how much of it there is, and what can be done with it. */
export function ItemDetail({
  itemId,
  round,
  choices,
  onEdit,
  onChanged,
  onDeleted,
}: ItemDetailProps) {
  const user = useSession((s) => s.user);
  const can = (code: string) => userCan(user, code);
  const [moving, setMoving] = useState<MovementPreset | null>(null);
  const [ownRound, setOwnRound] = useState(0);
  const [tab, setTab] = useState<ItemTab>('stock');
  // Movements made elsewhere announce the item: its stock here follows.
  const tick = useTick('warehouse/items');
  const key = `warehouse/items/${itemId}#${round}.${ownRound}.${tick}`;
  const loaded = useLoad(key, () => warehouseApi.item(itemId));
  const action = useAction(loaded.open);
  const { message, show: setMessage } = action;
  const detail = loaded.data ?? null;

  if (!detail) {
    return (
      <p className="text-muted">
        {loaded.error === undefined ? 'Caricamento…' : errorText(loaded.error)}
      </p>
    );
  }
  const { item, locations } = detail;

  /** An action's outcome: shown here, with the item and the list loaded again. */
  const done = (outcome: Message | null) => {
    if (!loaded.open()) return;
    if (outcome) setMessage(outcome);
    setOwnRound((r) => r + 1);
    onChanged();
  };

  const remove = async () => {
    const ok = await confirmDialog({
      title: `Eliminare l'articolo ${item.internal_code}?`,
      confirmLabel: 'Elimina',
      danger: true,
    });
    if (!ok) return;
    // A refusal stays on this item; a conflict shows it as it is now.
    await runner(action, () => setOwnRound((r) => r + 1), { reloadOnSuccess: false })(
      () => warehouseApi.deleteItem(item.id),
      undefined,
      onDeleted,
    );
  };

  const movable = can('warehouse.movement.create') && item.is_active;
  const preset = (type: string): MovementPreset => ({
    type,
    warehouseId: item.warehouse_id,
    item,
  });
  const unit = item.um_symbol ? ` ${item.um_symbol}` : '';
  const slot: ItemSlotProps = { item, onMessage: done, onChanged: () => done(null), round: key };
  const tabs: Array<[ItemTab, string]> = [
    ['stock', `Giacenze (${locations.length})`],
    ['documents', 'Documenti'],
    ['history', 'Storia'],
  ];

  return (
    <article className="card stack" aria-label={item.name}>
      <div className="asset-head">
        <div className="item-head__main">
          <div className="mono text-muted">
            {item.internal_code || 'senza codice'}
            {item.barcode && ` · ${item.barcode}`}
          </div>
          <h2 className="asset-head__code">{item.name}</h2>
          <div className="text-muted">{factsLine(item)}</div>
          {itemFacts().map(({ id, view: View }) => (
            <View key={id} {...slot} />
          ))}
        </div>
        <div className="item-figure">
          <div
            className={item.needs_reorder ? 'item-figure__total text-error' : 'item-figure__total'}
          >
            {formatNumber(item.total_stock)}
            {unit}
          </div>
          <div className="text-muted">
            costo {formatMoney(item.unit_cost)} · riordino a {formatNumber(item.reorder_point)}
            {item.needs_reorder && ' · DA RIORDINARE'}
          </div>
        </div>
      </div>
      <div className="row toolbar">
        {can('warehouse.item.update') && (
          <button type="button" className="btn" onClick={() => onEdit(item)}>
            Modifica
          </button>
        )}
        {movable && (
          <>
            <button
              type="button"
              className="btn"
              title="Movimento di ingresso (carico) per questo articolo"
              onClick={() => setMoving(preset('IN'))}
            >
              Carico
            </button>
            <button
              type="button"
              className="btn"
              title="Rettifica di giacenza (positiva o negativa)"
              onClick={() => setMoving(preset('ADJUSTMENT'))}
            >
              Rettifica
            </button>
          </>
        )}
        {can('warehouse.item.delete') && (
          <button type="button" className="btn btn--danger" onClick={() => void remove()}>
            Elimina
          </button>
        )}
        {itemActions().map(({ id, view: View }) => (
          <View key={id} {...slot} />
        ))}
        <PdfButton kind="item" id={item.id} fileName={pdfFileName(item)} onMessage={setMessage} />
        <PrintButton
          fetchPdf={() => recordPdf('item', item.id)}
          title={item.internal_code || item.name}
          sourceApp="warehouse"
          sourceRef={item.internal_code}
          onMessage={setMessage}
        />
        <LabelButton
          sourceKind="item"
          sourceId={item.id}
          code={item.internal_code}
          title={item.name}
          onMessage={setMessage}
        />
      </div>
      <MessageLine message={message} />
      {/* Alternative codes, compatible assets and lots join these tabs when they are built. */}
      <div className="tabs" role="tablist">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            className="tabs__tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel" aria-label={tabs.find(([id]) => id === tab)?.[1]}>
        {tab === 'stock' && <ItemStock item={item} rows={locations} round={key} onDone={done} />}
        {tab === 'documents' && <DocumentsPanel entityType="item" entityId={item.id} />}
        {tab === 'history' && <HistoryPanel app="warehouse" model="Item" id={item.id} />}
      </div>
      {moving && (
        <MovementDialog
          preset={moving}
          choices={choices}
          onClose={() => setMoving(null)}
          onRegistered={(number) => {
            setMoving(null);
            done({ ok: true, text: `Movimento ${number} registrato.` });
          }}
        />
      )}
    </article>
  );
}
