// The purchasing side of the item detail: the item's open purchase lines ("In acquisto") and the
// request for its reorder quantity.
import { useState } from 'react';
import { errorText } from '../core/api';
import { formatNumber } from '../core/format';
import { useLoad } from '../core/load';
import { userCan, useSession } from '../core/session';
import type { ItemSlotProps } from '../warehouse/contributions';
import { purchasingApi } from './api';
import { openLinesText } from './rules';

export function OpenPurchaseLines({ item, round }: ItemSlotProps) {
  const user = useSession((s) => s.user);
  const allowed = userCan(user, 'purchasing.request.read');
  const loaded = useLoad(allowed ? `purchasing/open-lines/${item.id}#${round}` : null, () =>
    purchasingApi.openLines(item.id),
  );
  const lines = loaded.data ?? [];
  if (lines.length === 0) return null;
  return <div>{openLinesText(lines, item.um_symbol ?? '', formatNumber)}</div>;
}

export function ReorderItem({ item, onMessage }: ItemSlotProps) {
  const user = useSession((s) => s.user);
  const [busy, setBusy] = useState(false);
  if (!userCan(user, 'purchasing.request.create') || item.item_type !== 'STOCK') return null;
  return (
    <button
      type="button"
      className={item.needs_reorder ? 'btn btn--primary' : 'btn'}
      title="Apre una richiesta d'acquisto nel modulo Acquisti con la quantità di riordino"
      disabled={busy}
      onClick={() => {
        setBusy(true);
        purchasingApi
          .fromReorder([item.id])
          .then((made) =>
            onMessage({
              ok: true,
              text: `Richiesta d'acquisto ${made.request.number} creata (modulo Acquisti → Richieste).`,
            }),
          )
          .catch((failure: unknown) => onMessage({ ok: false, text: errorText(failure) }))
          .finally(() => setBusy(false));
      }}
    >
      Richiesta d&apos;acquisto
    </button>
  );
}
