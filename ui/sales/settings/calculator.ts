import type { TaxResult } from './api';

// Euro in the Italian form whatever the interface language: the figures are fiscal amounts.
const EURO = new Intl.NumberFormat('it-IT', { style: 'currency', currency: 'EUR' });

function euro(value: string): string {
  const n = Number(value);
  return Number.isFinite(n) && value.trim() !== '' ? EURO.format(n) : value;
}

/** The calculator's answer as shown beside its button. */
export function taxResultText(result: TaxResult): string {
  return `Imponibile ${euro(result.net)} · IVA ${euro(result.vat)} · Totale ${euro(result.gross)}`;
}
