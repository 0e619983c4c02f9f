// The asset detail's tabs over other modules' records: work orders, spare parts, purchases, costs.
import { DataTable, type Column } from '../core/DataTable';
import { formatDate, formatMoney, formatNumber } from '../core/format';
import { StatusBadge } from '../core/StatusBadge';
import type { AssetCosts, Compatibility, PurchaseLine, RelatedWorkOrder } from './api';

const sum = (a: number | string, b: number | string) => Number(a || 0) + Number(b || 0);

const WORKORDER_COLUMNS: readonly Column<RelatedWorkOrder>[] = [
  { key: 'number', label: 'Numero', cell: (w) => <span className="mono">{w.number}</span> },
  { key: 'title', label: 'Titolo', cell: (w) => w.title },
  {
    key: 'type',
    label: 'Tipo',
    cell: (w) =>
      w.maintenance_type ? `${w.workorder_type} · ${w.maintenance_type}` : w.workorder_type,
  },
  {
    key: 'status',
    label: 'Stato',
    cell: (w) => <StatusBadge family="workorder" code={w.status} />,
  },
  { key: 'date', label: 'Richiesta', cell: (w) => formatDate(w.request_date) },
  {
    key: 'cost',
    label: 'Costo',
    numeric: true,
    cell: (w) => formatMoney(sum(w.total_components_cost, w.total_services_cost)),
  },
];

export function WorkOrdersTab({ rows }: { rows: readonly RelatedWorkOrder[] }) {
  return (
    <DataTable
      columns={WORKORDER_COLUMNS}
      rows={rows}
      rowKey={(w) => w.id}
      empty="Nessun WorkOrder su questo asset."
    />
  );
}

const SPARE_COLUMNS: readonly Column<Compatibility>[] = [
  {
    key: 'code',
    label: 'Codice',
    cell: (c) => <span className="mono">{c.item_internal_code}</span>,
  },
  { key: 'item', label: 'Articolo', cell: (c) => c.item_name },
  {
    key: 'qty',
    label: 'Installati',
    numeric: true,
    cell: (c) => formatNumber(c.quantity_installed),
  },
  {
    key: 'crit',
    label: 'Criticità',
    cell: (c) => <span className="badge badge--grey">{c.criticality}</span>,
  },
  { key: 'notes', label: 'Note', cell: (c) => c.notes },
];

export function SparesTab({ rows }: { rows: readonly Compatibility[] }) {
  return (
    <DataTable
      columns={SPARE_COLUMNS}
      rows={rows}
      rowKey={(c) => c.id}
      empty="Nessun ricambio compatibile registrato (Magazzino → Articoli → Compatibilità)."
    />
  );
}

const PURCHASE_COLUMNS: readonly Column<PurchaseLine>[] = [
  { key: 'order', label: 'Ordine', cell: (l) => <span className="mono">{l.order_number}</span> },
  { key: 'date', label: 'Data', cell: (l) => formatDate(l.order_date) },
  { key: 'supplier', label: 'Fornitore', cell: (l) => l.supplier_name },
  {
    key: 'status',
    label: 'Stato',
    cell: (l) => <StatusBadge family="purchasing" code={l.status} />,
  },
  { key: 'desc', label: 'Descrizione', cell: (l) => l.description },
  { key: 'qty', label: 'Q.tà', numeric: true, cell: (l) => formatNumber(l.quantity) },
  { key: 'recv', label: 'Ricevuta', numeric: true, cell: (l) => formatNumber(l.quantity_received) },
  { key: 'price', label: 'Prezzo', numeric: true, cell: (l) => formatMoney(l.unit_price) },
  { key: 'total', label: 'Totale', numeric: true, cell: (l) => formatMoney(l.line_total) },
];

export function PurchasesTab({ rows }: { rows: readonly PurchaseLine[] }) {
  return (
    <DataTable
      columns={PURCHASE_COLUMNS}
      rows={rows}
      rowKey={(l, i) => `${l.order_number}-${i}`}
      empty="Nessun acquisto destinato a questo asset."
    />
  );
}

type Year = AssetCosts['by_year'][number];

const YEAR_COLUMNS: readonly Column<Year>[] = [
  { key: 'year', label: 'Anno', cell: (y) => y.year },
  { key: 'wo', label: 'WorkOrder chiusi', numeric: true, cell: (y) => y.workorders },
  { key: 'comp', label: 'Componenti', numeric: true, cell: (y) => formatMoney(y.components) },
  { key: 'serv', label: 'Servizi', numeric: true, cell: (y) => formatMoney(y.services) },
  {
    key: 'total',
    label: 'Totale',
    numeric: true,
    cell: (y) => formatMoney(sum(y.components, y.services)),
  },
  { key: 'down', label: 'Fermo (h)', numeric: true, cell: (y) => formatNumber(y.downtime) },
];

export function CostsTab({ costs }: { costs: AssetCosts }) {
  const tiles: Array<[string, number | string]> = [
    ['Componenti richiesti', costs.components],
    ['Servizi', costs.services],
    ['Manutenzione dei WorkOrder chiusi', costs.total],
    ...(costs.purchases === undefined
      ? []
      : [['Acquisti ricevuti', costs.purchases] as [string, number | string]]),
    ['Costo di possesso', costs.total_cost_of_ownership],
  ];
  return (
    <div className="stack">
      <div className="tiles">
        {tiles.map(([label, value]) => (
          <div key={label} className="tile tile--neutral">
            <div className="tile__label">{label}</div>
            <div className="tile__value">{formatMoney(value)}</div>
          </div>
        ))}
      </div>
      <DataTable
        columns={YEAR_COLUMNS}
        rows={costs.by_year}
        rowKey={(y) => y.year}
        empty="Nessun WorkOrder chiuso: i costi si consolidano alla chiusura."
      />
      <p className="field__hint">
        Manutenzione dei WorkOrder chiusi = componenti (quantità richiesta × costo) + servizi dei
        soli WorkOrder completati su questo asset, per anno di chiusura; acquisti = righe
        d&apos;ordine ricevute destinate all&apos;asset; costo di possesso = manutenzione +
        acquisti.
      </p>
    </div>
  );
}
