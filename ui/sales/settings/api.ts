// The sales settings the documents read: choice lists, the default VAT, the tax calculator.
import { apiRequest } from '../../core/api';

/** A server choice list: [code, label] pairs. */
export type Choices = ReadonlyArray<readonly [string, string]>;

export interface SalesChoices {
  vat_rates: Choices;
  vat_regimes: Choices;
  payment_method_types: Choices;
}

export interface SalesSettings {
  version: number;
  default_vat_rate: string;
  default_vat_regime: string;
  default_vat_exemption_note: string;
}

export type TaxMode = 'NET' | 'GROSS';

export interface TaxResult {
  net: string;
  vat: string;
  gross: string;
}

export const salesApi = {
  choices: () => apiRequest<SalesChoices>('GET', '/sales/choices'),
  settings: () => apiRequest<SalesSettings>('GET', '/sales/settings'),
  saveSettings: (settings: SalesSettings) =>
    apiRequest<SalesSettings>('PUT', '/sales/settings', {
      version: settings.version,
      default_vat_rate: settings.default_vat_rate,
      default_vat_regime: settings.default_vat_regime,
      default_vat_exemption_note: settings.default_vat_exemption_note,
    }),
  calculate: (amount: string, vatRate: string, mode: TaxMode) =>
    apiRequest<TaxResult>('POST', '/sales/tax-calculator', { amount, vat_rate: vatRate, mode }),
};
