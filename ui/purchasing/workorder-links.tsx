// The purchasing side of the work-order detail: the request from the whole work order, the cart
// on one component or operation, and the tab of the requests that came from it.
import { useState } from 'react';
import { ShoppingCart } from 'lucide-react';
import { errorText } from '../core/api';
import { DataTable } from '../core/DataTable';
import { formatDate, formatMoney } from '../core/format';
import { useTick } from '../core/live';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { userCan, useSession } from '../core/session';
import type { WorkOrderRowProps, WorkOrderSlotProps } from '../workorder/contributions';
import { purchasingApi, type LinkedRequest } from './api';

export function RequestFromWorkOrder({ workorder, onMessage, onChanged }: WorkOrderSlotProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const [busy, setBusy] = useState(false);
  if (!userCan(user, 'purchasing.request.create')) return null;
  return (
    <button
      type="button"
      className="btn"
      title={t(
        "Componenti mancanti, materiale esterno e operazioni acquistate → richiesta d'acquisto",
      )}
      disabled={busy}
      onClick={() => {
        setBusy(true);
        purchasingApi
          .fromWorkOrder(workorder.id)
          .then((made) => {
            onMessage({
              ok: true,
              text: t("Richiesta d'acquisto {n} creata con {lines} righe (modulo Acquisti).", {
                n: made.request.number,
                lines: made.lines?.length ?? 0,
              }),
            });
            onChanged?.();
          })
          .catch((failure: unknown) => onMessage({ ok: false, text: errorText(failure) }))
          .finally(() => setBusy(false));
      }}
    >
      {t("Richiesta d'acquisto")}
    </button>
  );
}

/** The cart of one component or one operation: a request with that line alone. */
export function RequestForLine({ workorder, line, onMessage, onChanged }: WorkOrderRowProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const [busy, setBusy] = useState(false);
  if (!userCan(user, 'purchasing.request.create')) return null;
  const title =
    line.kind === 'component'
      ? t("Richiesta d'acquisto per questo componente")
      : t("Richiesta d'acquisto per questa operazione");
  return (
    <button
      type="button"
      className="btn btn--icon"
      title={title}
      aria-label={title}
      disabled={busy}
      onClick={() => {
        setBusy(true);
        const body =
          line.kind === 'component' ? { component_ids: [line.id] } : { service_ids: [line.id] };
        purchasingApi
          .fromWorkOrder(workorder.id, body)
          .then(() => {
            onMessage({ ok: true, text: t("Richiesta d'acquisto creata (modulo Acquisti).") });
            onChanged?.();
          })
          .catch((failure: unknown) => onMessage({ ok: false, text: errorText(failure) }))
          .finally(() => setBusy(false));
      }}
    >
      <ShoppingCart size={14} aria-hidden="true" />
    </button>
  );
}

export function LinkedRequests({ workorder }: WorkOrderSlotProps) {
  const t = useTranslate();
  const tick = useTick('purchasing/requests');
  const loaded = useLoad(`purchasing/requests?workorder=${workorder.id}#${tick}`, () =>
    purchasingApi.linkedRequests(workorder.id),
  );
  return (
    <div className="stack">
      <p className="text-muted">
        {t(
          "Richieste d'acquisto collegate a questo WorkOrder (modulo Acquisti → Richieste). Ogni componente o operazione entra in una sola richiesta aperta: per riordinarlo, annulla prima quella esistente.",
        )}
      </p>
      {loaded.error !== undefined && <p className="text-error">{errorText(loaded.error)}</p>}
      {loaded.data === undefined ? (
        loaded.error === undefined && <p className="text-muted">{t('Caricamento…')}</p>
      ) : (
        <DataTable<LinkedRequest>
          columns={[
            {
              key: 'number',
              label: 'Numero',
              cell: (r) => <span className="mono">{r.number}</span>,
            },
            { key: 'title', label: 'Titolo', cell: (r) => r.title ?? '' },
            { key: 'source', label: 'Origine', cell: (r) => r.source || '—' },
            { key: 'status', label: 'Stato', cell: (r) => r.status },
            { key: 'date', label: 'Data', cell: (r) => formatDate(r.request_date ?? null) },
            { key: 'lines', label: 'Righe', numeric: true, cell: (r) => r.lines_count ?? '—' },
            {
              key: 'total',
              label: 'Totale stimato',
              numeric: true,
              cell: (r) => formatMoney(r.total_with_vat ?? null),
            },
          ]}
          rows={loaded.data}
          rowKey={(r) => r.id}
          empty={
            'Nessuna richiesta d\'acquisto: usa "Richiesta d\'acquisto" in alto o il carrello su un componente/operazione.'
          }
        />
      )}
    </div>
  );
}
