import { useState } from 'react';
import type { Body } from '../core/business-documents/api';
import { choiceLabel, type DocumentKind, type DocumentLine } from '../core/business-documents/kind';
import { DataTable } from '../core/DataTable';
import { DocumentsPanel } from '../core/documents/DocumentsPanel';
import { formatDate, formatMoney } from '../core/format';
import { HistoryPanel } from '../core/history/HistoryPanel';
import { StatusBadge } from '../core/StatusBadge';
import type { OrderInvoice, Revision, SalesChoices, SalesDetail, SalesLookups } from './api';
import { HeaderForm } from './HeaderForm';
import { SalesLines } from './SalesLines';

interface DocumentTabsProps {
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

type Tab = 'lines' | 'data' | 'revisions' | 'invoices' | 'documents' | 'history';

function RevisionsTable({ detail, onOpen }: Pick<DocumentTabsProps, 'detail' | 'onOpen'>) {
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
export function DocumentTabs(p: DocumentTabsProps) {
  const { kind, detail } = p;
  const [tab, setTab] = useState<Tab>('lines');
  const revisions = (detail.reply.revisions as Revision[] | undefined) ?? [];
  // Invoices come with the invoicing screens; until the server lists them there is no tab.
  const invoices = detail.reply.invoices as OrderInvoice[] | undefined;
  const tabs: Array<[Tab, string]> = [
    ['lines', `Righe (${detail.lines.length})`],
    ['data', 'Dati'],
  ];
  if (kind.id === 'quote') tabs.push(['revisions', `Revisioni (${revisions.length})`]);
  if (kind.id === 'order' && invoices) tabs.push(['invoices', `Fatture (${invoices.length})`]);
  tabs.push(['documents', 'Documenti'], ['history', 'Storia']);
  const label = tabs.find(([k]) => k === tab)?.[1] ?? '';

  return (
    <>
      <div className="tabs" role="tablist">
        {tabs.map(([key, text]) => (
          <button
            key={key}
            type="button"
            role="tab"
            className="tabs__tab"
            aria-selected={tab === key}
            onClick={() => setTab(key)}
          >
            {text}
          </button>
        ))}
      </div>
      <div role="tabpanel" aria-label={label}>
        {tab === 'lines' && (
          <SalesLines
            detail={detail}
            choices={p.choices}
            editable={p.editable}
            onSave={p.onSaveLine}
            onRemove={p.onRemoveLine}
            onFromWorkOrders={p.onFromWorkOrders}
          />
        )}
        {tab === 'data' && (
          <HeaderForm
            // A new version of the document starts the form again from it.
            key={detail.header.version}
            kind={kind}
            choices={p.choices}
            lookups={p.lookups}
            detail={detail}
            editable={p.editable}
            onSaved={p.onHeaderSaved}
            onConflict={p.onConflict}
          />
        )}
        {tab === 'revisions' && <RevisionsTable detail={detail} onOpen={p.onOpen} />}
        {tab === 'invoices' && invoices && (
          <InvoicesTable invoices={invoices} choices={p.choices} />
        )}
        {tab === 'documents' && (
          <DocumentsPanel entityType={kind.attachmentEntity} entityId={detail.header.id} />
        )}
        {tab === 'history' && (
          <HistoryPanel app={kind.app} model={kind.historyModel} id={detail.header.id} />
        )}
      </div>
    </>
  );
}
