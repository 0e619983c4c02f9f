import { errorText } from '../core/api';
import type { Choices } from '../core/business-documents/kind';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { purchasingApi, type Comparison } from './api';
import { comparisonView } from './rules';
import './purchasing.css';

interface ComparisonTableProps {
  comparison: Comparison;
  statuses: Choices;
  onOpen: (quoteId: number) => void;
}

/** The quotes of one request side by side, line by line; the cheapest one in green with a star. */
export function ComparisonTable({ comparison, statuses, onOpen }: ComparisonTableProps) {
  const t = useTranslate();
  const view = comparisonView(comparison, statuses);
  const mark = (cheapest: boolean) => (cheapest ? 'pu-cheapest' : undefined);
  return (
    <div className="stack">
      <h3 className="card__title">{t('Confronto offerte ({n})', { n: view.columns.length })}</h3>
      <div className="table-wrap" tabIndex={0}>
        <table className="table">
          <thead>
            <tr>
              <th>{t('Articolo')}</th>
              <th className="table__num">{t('Q.tà')}</th>
              {view.columns.map((c) => (
                <th key={c.id} className={mark(c.cheapest)}>
                  <button type="button" className="link" onClick={() => onOpen(c.id)}>
                    {c.supplier}
                  </button>
                  <div className="doc-lines__code">{c.caption}</div>
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {view.rows.map((r, i) => (
              <tr key={i}>
                <td>{r.description}</td>
                <td className="table__num">{r.quantity}</td>
                {r.cells.map((cell, j) => (
                  <td key={j} className="table__num">
                    {cell ? (
                      <>
                        {cell.main} <small>({cell.aside})</small>
                      </>
                    ) : (
                      '—'
                    )}
                  </td>
                ))}
              </tr>
            ))}
            <tr>
              <th scope="row" colSpan={2}>
                {t('Totale imponibile')}
              </th>
              {view.columns.map((c) => (
                <td key={c.id} className={['table__num', mark(c.cheapest)].join(' ')}>
                  <strong>
                    {c.total}
                    {c.cheapest && ' ★'}
                  </strong>
                </td>
              ))}
            </tr>
          </tbody>
        </table>
      </div>
    </div>
  );
}

/** The request's "Confronto" tab: asked each time it is shown and after each reload. */
export function ComparisonTab(p: {
  requestId: number;
  round: string;
  statuses: Choices;
  onOpen: (quoteId: number) => void;
}) {
  const t = useTranslate();
  const loaded = useLoad(`purchasing/comparison/${p.requestId}#${p.round}`, () =>
    purchasingApi.comparison(p.requestId),
  );
  if (loaded.error !== undefined) return <p className="text-error">{errorText(loaded.error)}</p>;
  if (loaded.data === undefined) return <p className="text-muted">{t('Caricamento…')}</p>;
  const c = loaded.data;
  if (!c || c.quotes.length === 0)
    return <p className="text-muted">{t('Nessuna offerta da confrontare.')}</p>;
  return <ComparisonTable comparison={c} statuses={p.statuses} onOpen={p.onOpen} />;
}
