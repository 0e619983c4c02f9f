import type { TaxResult } from './api';
import { formatMoney } from '../../core/format';

const euro = (value: string) => formatMoney(value);

/** The calculator's answer as shown beside its button. */
export function taxResultText(result: TaxResult): string {
  return `Imponibile ${euro(result.net)} · IVA ${euro(result.vat)} · Totale ${euro(result.gross)}`;
}
