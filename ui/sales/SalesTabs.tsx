import type { Body } from '../core/business-documents/api';
import { DocumentTabs, type DocumentTab } from '../core/business-documents/DocumentTabs';
import { choiceLabel, type DocumentKind, type DocumentLine } from '../core/business-documents/kind';
import { DataTable } from '../core/DataTable';
import { useTranslate } from '../core/lang';
import { formatDate, formatMoney } from '../core/format';
import { StatusBadge } from '../core/StatusBadge';
import type { OrderInvoice, Revision, SalesChoices, SalesDetail, SalesLookups } from './api';
import { LiveHeader } from '../core/business-documents/HeaderFields';
import { HeaderForm } from './HeaderForm';
import { SalesLines } from './SalesLines';

interface SalesTabsProps {
  kind: DocumentKind;
  detail: SalesDetail;
  choices: SalesChoices;
  lookups: SalesLookups;
  /** The user may change the document and the server allows it. */
  editable: boolean;
  onOpen: (kind: string, id: number) => void;
  onSaveLine: (line: DocumentLine | null, body: Body) => Promise<unknown>;
  onRemoveLine: (line: DocumentLine) => void;
  onFromWorkOrders: (components: number[], services: number[]) => Promise<void>;
  onHeaderSaved: () => void;
  onConflict: () => void;
}

function RevisionsTable({ detail, onOpen }: Pick<SalesTabsProps, 'detail' | 'onOpen'>) {
  const rows = (detail.reply.revisions as Revision[] | undefined) ?? [];
  return (
    <DataTable<Revision>
      columns={[
        {
          key: 'number',
          label: 'Numero',
          cell: (r) => (
            <button type="button" className="link mono" onClick={() => onOpen('quote', r.id)}>
              {r.quote_number}
            </button>
          ),
        },
        { key: 'rev', label: 'Rev.', cell: (r) => r.revision },
        {
          key: 'status',
          label: 'Stato',
          cell: (r) => <StatusBadge family="sales" code={r.status} />,
        },
        { key: 'date', label: 'Emissione', cell: (r) => formatDate(r.issue_date) },
        {
          key: 'total',
          label: 'Totale',
          numeric: true,
          cell: (r) => formatMoney(r.total_with_vat),
        },
      ]}
      rows={rows}
      rowKey={(r) => r.id}
      rowClass={(r) => (r.id === detail.header.id ? 'is-selected' : undefined)}
      empty="Nessuna revisione."
    />
  );
}

function InvoicesTable({ invoices, choices }: { invoices: OrderInvoice[]; choices: SalesChoices }) {
  return (
    <DataTable<OrderInvoice>
      columns={[
        {
          key: 'number',
          label: 'Codice',
          cell: (i) => <span className="mono">{i.invoice_number}</span>,
        },
        { key: 'legal', label: 'N. fiscale', cell: (i) => i.legal_number || '—' },
        {
          key: 'type',
          label: 'Tipo',
          cell: (i) => choiceLabel(choices.invoice_types, i.invoice_type),
        },
        {
          key: 'status',
          label: 'Stato',
          cell: (i) => <StatusBadge family="sales" code={i.status} />,
        },
        { key: 'date', label: 'Emissione', cell: (i) => formatDate(i.issue_date) },
        { key: 'due', label: 'Scadenza', cell: (i) => formatDate(i.due_date) },
        {
          key: 'total',
          label: 'Totale',
          numeric: true,
          cell: (i) => formatMoney(i.total_with_vat),
        },
        {
          key: 'left',
          label: 'Residuo',
          numeric: true,
          cell: (i) => formatMoney(i.remaining_amount),
        },
      ]}
      rows={invoices}
      rowKey={(i) => i.id}
      empty="Nessuna fattura."
    />
  );
}

/** The tabs of a quote or an order: lines first. */
export function SalesTabs(p: SalesTabsProps) {
  const t = useTranslate();
  const { kind, detail } = p;
  const revisions = (detail.reply.revisions as Revision[] | undefined) ?? [];
  // Invoices come with the invoicing screens; until the server lists them there is no tab.
  const invoices = detail.reply.invoices as OrderInvoice[] | undefined;
  const tabs: DocumentTab[] = [
    {
      id: 'lines',
      label: t('Righe ({n})', { n: detail.lines.length }),
      view: () => (
        <SalesLines
          detail={detail}
          choices={p.choices}
          editable={p.editable}
          onSave={p.onSaveLine}
          onRemove={p.onRemoveLine}
          onFromWorkOrders={p.onFromWorkOrders}
        />
      ),
    },
    {
      id: 'data',
      label: t('Dati'),
      view: () => (
        <LiveHeader header={detail.header}>
          {(form) => (
            <HeaderForm
              kind={kind}
              choices={p.choices}
              lookups={p.lookups}
              detail={{ ...detail, header: form.base }}
              editable={p.editable}
              onSaved={p.onHeaderSaved}
              onConflict={p.onConflict}
              record={form}
            />
          )}
        </LiveHeader>
      ),
    },
  ];
  if (kind.id === 'quote') {
    tabs.push({
      id: 'revisions',
      label: t('Revisioni ({n})', { n: revisions.length }),
      view: () => <RevisionsTable detail={detail} onOpen={p.onOpen} />,
    });
  }
  if (kind.id === 'order' && invoices) {
    tabs.push({
      id: 'invoices',
      label: t('Fatture ({n})', { n: invoices.length }),
      view: () => <InvoicesTable invoices={invoices} choices={p.choices} />,
    });
  }
  return <DocumentTabs kind={kind} documentId={detail.header.id} tabs={tabs} />;
}
