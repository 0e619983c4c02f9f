import { useState } from 'react';
import { ColumnChart } from '../core/charts/ColumnChart';
import { DataTable, type Column } from '../core/DataTable';
import { formatDate, formatMoney, formatNumber } from '../core/format';
import { useLoad } from '../core/load';
import type { DetailPartProps } from '../core/module';
import { maintenanceApi, type WorkOrderCosts, type YearCosts } from './api';
import './maintenance.css';

const money = (v: unknown) => formatMoney(v as number | string | null);

const YEAR_COLUMNS: readonly Column<YearCosts>[] = [
  { key: 'year', label: 'Anno', cell: (y) => y.year },
  { key: 'wo', label: 'WO', numeric: true, cell: (y) => y.workorders },
  { key: 'materials', label: 'Materiali', numeric: true, cell: (y) => money(y.materials) },
  { key: 'services', label: 'Servizi', numeric: true, cell: (y) => money(y.services) },
  { key: 'cost', label: 'Costo', numeric: true, cell: (y) => money(y.cost) },
  {
    key: 'invoices',
    label: 'Fatt. fornitore',
    numeric: true,
    cell: (y) => money(y.supplier_invoices),
  },
  { key: 'revenue', label: 'Fatturato', numeric: true, cell: (y) => money(y.revenue) },
  { key: 'down', label: 'Fermo h', numeric: true, cell: (y) => formatNumber(y.downtime_h) },
];

function workOrderColumns(withAsset: boolean): Column<WorkOrderCosts>[] {
  return [
    { key: 'date', label: 'Data', cell: (w) => formatDate(w.date) },
    {
      key: 'wo',
      label: 'WorkOrder',
      cell: (w) => (
        <>
          <span className="mono">{w.number}</span> {w.title}
        </>
      ),
    },
    ...(withAsset
      ? [{ key: 'asset', label: 'Asset', cell: (w: WorkOrderCosts) => w.asset_code ?? '—' }]
      : []),
    { key: 'type', label: 'Tipo', cell: (w) => w.maintenance_type ?? '—' },
    { key: 'materials', label: 'Materiali', numeric: true, cell: (w) => money(w.materials) },
    { key: 'services', label: 'Servizi', numeric: true, cell: (w) => money(w.services) },
    {
      key: 'invoices',
      label: 'Fatt. fornitore',
      numeric: true,
      cell: (w) => money(w.supplier_invoices),
    },
    { key: 'revenue', label: 'Fatturato', numeric: true, cell: (w) => money(w.revenue) },
    { key: 'down', label: 'Fermo h', numeric: true, cell: (w) => formatNumber(w.downtime_h) },
  ];
}

/** "Storico dei costi per WorkOrder" of an asset, optionally with the assets below it. */
export function CostHistory({ recordId: assetId }: DetailPartProps) {
  const [children, setChildren] = useState(false);
  const loaded = useLoad(`workorder/asset-costs/${assetId}?children=${children}`, () =>
    maintenanceApi.assetCosts(assetId, children),
  );
  const costs = loaded.data;
  // The history is an addition to the tab: when the server cannot give it, nothing is shown.
  const failed = loaded.error !== undefined;
  // Without invoices linked to work orders the revenue is unknown: the chart compares what is known.
  const withRevenue = costs?.totals.revenue !== null && costs?.totals.revenue !== undefined;
  const tiles: Array<[string, string]> = costs
    ? [
        [
          'WorkOrder',
          `${formatNumber(costs.totals.workorders)} (${formatNumber(costs.totals.corrective)} correttivi)`,
        ],
        ['Costo di tutti i WorkOrder', money(costs.totals.cost)],
        ['Fatture fornitore', money(costs.totals.supplier_invoices)],
        ['Fatturato', money(costs.totals.revenue)],
        ['Fermo', `${formatNumber(costs.totals.downtime_h)} h`],
      ]
    : [];
  return (
    <section className="stack cost-history" aria-label="Storico dei costi per WorkOrder">
      <div className="row toolbar">
        <h3>Storico dei costi per WorkOrder</h3>
        <label className="check">
          <input
            type="checkbox"
            checked={children}
            onChange={(e) => setChildren(e.target.checked)}
          />
          compresi gli asset figli
        </label>
      </div>
      {costs && !failed && (
        <>
          <dl className="cost-tiles">
            {tiles.map(([label, value]) => (
              <div key={label} className="cost-tile">
                <dt className="text-muted">{label}</dt>
                <dd>{value}</dd>
              </div>
            ))}
          </dl>
          {costs.by_year.length > 0 && (
            <ColumnChart
              rows={[...costs.by_year]
                .sort((a, b) => a.year - b.year)
                .map((y) =>
                  withRevenue
                    ? { label: String(y.year), a: Number(y.cost), b: Number(y.revenue) }
                    : { label: String(y.year), a: Number(y.materials), b: Number(y.services) },
                )}
              series={withRevenue ? ['Costo', 'Fatturato'] : ['Materiali', 'Servizi']}
            />
          )}
          <DataTable
            columns={YEAR_COLUMNS}
            rows={costs.by_year}
            rowKey={(y) => y.year}
            empty="Nessun WorkOrder."
          />
          <DataTable
            columns={workOrderColumns(children)}
            rows={costs.workorders}
            rowKey={(w) => w.id}
            empty="Nessun WorkOrder."
          />
          <p className="field__hint">
            Costo di tutti i WorkOrder = materiali usati (quantità usata × costo) + servizi di ogni
            WorkOrder non annullato, aperto o chiuso, per anno della sua data. Non è la manutenzione
            dei WorkOrder chiusi, che conta le quantità richieste dei soli WorkOrder completati. Le
            fatture fornitore collegate al WorkOrder sono mostrate a parte perché possono coprire
            materiali o servizi già contati.
          </p>
          {!withRevenue && (
            <p className="field__hint">
              Fatture fornitore e fatturato non sono ancora disponibili: arriveranno con gli
              acquisti e la fatturazione.
            </p>
          )}
        </>
      )}
    </section>
  );
}
