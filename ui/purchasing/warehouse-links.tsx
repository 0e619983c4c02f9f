// The purchasing side of the item detail: the item's open purchase lines ("In acquisto") and the
// request for its reorder quantity.
import { useState } from 'react';
import { errorText } from '../core/api';
import { formatNumber } from '../core/format';
import { useTranslate } from '../core/lang';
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

/**
 * The request for the item's reorder quantity, offered only when the server would make it: an
 * active stock item under reorder check, below its point, not already in an open request or in an
 * order still waiting for it (those lines show beside it).
 */
export function ReorderItem({ item, round, onMessage }: ItemSlotProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const [busy, setBusy] = useState(false);
  const wanted =
    userCan(user, 'purchasing.request.create') &&
    item.item_type === 'STOCK' &&
    item.is_active !== false &&
    item.reorder_check_enabled !== false &&
    item.needs_reorder;
  const canRead = userCan(user, 'purchasing.request.read');
  const open = useLoad(wanted && canRead ? `purchasing/open-lines/${item.id}#${round}` : null, () =>
    purchasingApi.openLines(item.id),
  );
  if (!wanted || (canRead && (open.data === undefined || open.data.length > 0))) return null;
  return (
    <button
      type="button"
      className="btn btn--primary"
      title={t("Apre una richiesta d'acquisto nel modulo Acquisti con la quantità di riordino")}
      disabled={busy}
      onClick={() => {
        setBusy(true);
        purchasingApi
          .fromReorder([item.id])
          .then((made) =>
            onMessage({
              ok: true,
              text: t("Richiesta d'acquisto {n} creata (modulo Acquisti → Richieste).", {
                n: made.request.number,
              }),
            }),
          )
          .catch((failure: unknown) => onMessage({ ok: false, text: errorText(failure) }))
          .finally(() => setBusy(false));
      }}
    >
      {t("Richiesta d'acquisto")}
    </button>
  );
}
