import type { Choices } from '../core/business-documents/kind';
import { choiceLabel } from '../core/business-documents/kind';
import { DataTable } from '../core/DataTable';
import { formatDate, formatMoney } from '../core/format';
import type { QuoteRow } from './api';

interface QuoteTableProps {
  rows: readonly QuoteRow[];
  statuses: Choices;
  /** The quote shown now, highlighted. */
  currentId?: number;
  onOpen: (id: number) => void;
}

/** The quotes of a request, or a quote's revisions or competitors. */
export function QuoteTable({ rows, statuses, currentId, onOpen }: QuoteTableProps) {
  return (
    <DataTable<QuoteRow>
      columns={[
        {
          key: 'number',
          label: 'Numero',
          cell: (r) => (
            <button type="button" className="link mono" onClick={() => onOpen(r.id)}>
              {r.number}
            </button>
          ),
        },
        { key: 'supplier', label: 'Fornitore', cell: (r) => r.supplier_name ?? '' },
        { key: 'rev', label: 'Rev.', cell: (r) => r.revision ?? '' },
        { key: 'status', label: 'Stato', cell: (r) => choiceLabel(statuses, r.status) },
        { key: 'date', label: 'Data', cell: (r) => formatDate(r.issue_date ?? null) },
        { key: 'validity', label: 'Validità', cell: (r) => formatDate(r.validity_date ?? null) },
        {
          key: 'taxable',
          label: 'Imponibile',
          numeric: true,
          cell: (r) => formatMoney(r.subtotal ?? r.total ?? 0),
        },
        {
          key: 'total',
          label: 'Totale',
          numeric: true,
          cell: (r) => formatMoney(r.total_with_vat ?? null),
        },
      ]}
      rows={rows}
      rowKey={(r) => r.id}
      rowClass={(r) => (r.id === currentId ? 'is-selected' : undefined)}
      empty="Nessuna offerta."
    />
  );
}
