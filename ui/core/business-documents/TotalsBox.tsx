import { formatMoney } from '../format';
import { useTranslate } from '../lang';
import { totalsOf } from './kind';

/** The server's totals of a document: taxable, VAT and the total with VAT. */
export function TotalsBox({ header }: { header: Readonly<Record<string, unknown>> }) {
  const t = useTranslate();
  const totals = totalsOf(header);
  return (
    <dl className="wo-totals doc-totals">
      <div>
        <dt>{t('Imponibile')}</dt>
        <dd>{formatMoney(totals.taxable)}</dd>
      </div>
      <div>
        <dt>{t('IVA')}</dt>
        <dd>{formatMoney(totals.vat)}</dd>
      </div>
      <div>
        <dt>{t('Totale')}</dt>
        <dd className="doc-totals__total">{formatMoney(totals.total)}</dd>
      </div>
    </dl>
  );
}
