import type { TaxResult } from './api';
import { formatMoney } from '../../core/format';
import { translate } from '../../core/lang';

const euro = (value: string) => formatMoney(value);

/** The calculator's answer as shown beside its button. */
export function taxResultText(result: TaxResult): string {
  return translate('Imponibile {net} · IVA {vat} · Totale {gross}', {
    net: euro(result.net),
    vat: euro(result.vat),
    gross: euro(result.gross),
  });
}
