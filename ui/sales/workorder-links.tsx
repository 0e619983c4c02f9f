// The sales side of the work-order detail: the buttons that turn a work order into a quote or an
// order, and the tab of the sales documents that come from it.
import { useState } from 'react';
import { errorText } from '../core/api';
import { DataTable, type Column } from '../core/DataTable';
import { formatDate, formatMoney } from '../core/format';
import { useTranslate } from '../core/lang';
import { useTick } from '../core/live';
import { useLoad } from '../core/load';
import { userCan, useSession } from '../core/session';
import { StatusBadge } from '../core/StatusBadge';
import { useUi } from '../core/ui';
import type { WorkOrderSlotProps } from '../workorder/contributions';
import { salesApi, type SalesHeader } from './api';

interface ConvertProps extends WorkOrderSlotProps {
  label: string;
  title?: string;
  permission: string;
  convert: (id: number) => Promise<string>;
  done: (number: string) => string;
}

function ConvertButton({
  workorder,
  onMessage,
  label,
  title,
  permission,
  convert,
  done,
}: ConvertProps) {
  const user = useSession((s) => s.user);
  const [busy, setBusy] = useState(false);
  if (!userCan(user, permission)) return null;
  return (
    <button
      type="button"
      className="btn"
      title={title}
      disabled={busy}
      onClick={() => {
        setBusy(true);
        convert(workorder.id)
          .then((n) => onMessage({ ok: true, text: done(n) }))
          .catch((failure: unknown) => onMessage({ ok: false, text: errorText(failure) }))
          .finally(() => setBusy(false));
      }}
    >
      {label}
    </button>
  );
}

export function QuoteFromWorkOrder(p: WorkOrderSlotProps) {
  const t = useTranslate();
  return (
    <ConvertButton
      {...p}
      label={t('Crea preventivo')}
      title={t('Componenti e operazioni effettuate → preventivo di vendita')}
      permission="sales.quote.create"
      convert={async (id) => String((await salesApi.quoteFromWorkOrder(id)).quote.quote_number)}
      done={(n) => t('Preventivo {n} creato dal WorkOrder (modulo Vendite).', { n })}
    />
  );
}

export function OrderFromWorkOrder(p: WorkOrderSlotProps) {
  const t = useTranslate();
  return (
    <ConvertButton
      {...p}
      label={t('Crea ordine')}
      permission="sales.salesorder.create"
      convert={async (id) => String((await salesApi.orderFromWorkOrder(id)).order.order_number)}
      done={(n) => t('Ordine {n} creato dal WorkOrder (modulo Vendite).', { n })}
    />
  );
}

interface Linked {
  quotes: SalesHeader[];
  orders: SalesHeader[];
}

/** "Preventivi e fatture": the sales documents with this work order in the header or a line. */
export function LinkedSalesDocuments({ workorder }: WorkOrderSlotProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const can = (code: string) => userCan(user, code);
  const tick = useTick('sales');
  const loaded = useLoad(`sales/linked/${workorder.id}#${tick}`, async (): Promise<Linked> => {
    const list = (collection: string, permission: string) =>
      can(permission)
        ? salesApi.linkedTo<SalesHeader>(collection, workorder.id)
        : Promise.resolve([]);
    const [quotes, orders] = await Promise.all([
      list('/sales/quotes', 'sales.quote.read'),
      list('/sales/orders', 'sales.salesorder.read'),
    ]);
    return { quotes, orders };
  });
  const open = (kind: string, id: number) =>
    useUi.getState().openDoc({ screen: 'sales', kind, id });
  if (loaded.error !== undefined) return <p role="alert">{errorText(loaded.error)}</p>;
  if (!loaded.data) return <p className="text-muted">{t('Caricamento…')}</p>;
  const { quotes, orders } = loaded.data;

  const number = (field: string, kind: string): Column<SalesHeader> => ({
    key: 'number',
    label: 'Numero',
    cell: (d) => (
      <button type="button" className="link mono" onClick={() => open(kind, d.id)}>
        {String(d[field] ?? '')}
      </button>
    ),
  });
  const common: Array<Column<SalesHeader>> = [
    { key: 'title', label: 'Titolo', cell: (d) => d.title },
    { key: 'customer', label: 'Cliente', cell: (d) => d.customer_name },
    {
      key: 'status',
      label: 'Stato',
      cell: (d) => <StatusBadge family="sales" code={d.status} />,
    },
  ];
  const date = (field: string, label: string): Column<SalesHeader> => ({
    key: field,
    label,
    cell: (d) => formatDate(d[field] as string | null),
  });
  const money = (field: string, label: string): Column<SalesHeader> => ({
    key: field,
    label,
    numeric: true,
    cell: (d) => formatMoney(d[field] as string | number | null),
  });

  return (
    <div className="stack">
      <p>
        {t(
          'Documenti di vendita collegati a questo WorkOrder in testata o con righe prese dai suoi componenti e operazioni (modulo Vendite).',
        )}
      </p>
      {can('sales.quote.read') && (
        <section className="stack" aria-label={t('Preventivi')}>
          <h3 className="card__title">{t('Preventivi ({n})', { n: quotes.length })}</h3>
          <DataTable
            columns={[
              number('quote_number', 'quote'),
              ...common,
              date('issue_date', 'Emissione'),
              date('validity_date', 'Validità'),
              money('total_with_vat', 'Totale'),
            ]}
            rows={quotes}
            rowKey={(d) => d.id}
            empty="Nessun preventivo."
          />
        </section>
      )}
      {can('sales.salesorder.read') && orders.length > 0 && (
        <section className="stack" aria-label={t('Ordini di vendita')}>
          <h3 className="card__title">{t('Ordini di vendita ({n})', { n: orders.length })}</h3>
          <DataTable
            columns={[
              number('order_number', 'order'),
              ...common,
              date('order_date', 'Data'),
              money('total_with_vat', 'Totale'),
            ]}
            rows={orders}
            rowKey={(d) => d.id}
            empty=""
          />
        </section>
      )}
      <p className="text-muted">
        {t('Le fatture non sono ancora disponibili: arriveranno con la fatturazione.')}
      </p>
    </div>
  );
}
