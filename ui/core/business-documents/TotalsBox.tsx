import { formatMoney } from '../format';
import { totalsOf } from './kind';

/** The server's totals of a document: taxable, VAT and the total with VAT. */
export function TotalsBox({ header }: { header: Readonly<Record<string, unknown>> }) {
  const totals = totalsOf(header);
  return (
    <dl className="wo-totals doc-totals">
      <div>
        <dt>Imponibile</dt>
        <dd>{formatMoney(totals.taxable)}</dd>
      </div>
      <div>
        <dt>IVA</dt>
        <dd>{formatMoney(totals.vat)}</dd>
      </div>
      <div>
        <dt>Totale</dt>
        <dd className="doc-totals__total">{formatMoney(totals.total)}</dd>
      </div>
    </dl>
  );
}
