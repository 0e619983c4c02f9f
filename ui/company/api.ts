// The company's own record and the header and logo printed on its PDFs.
import { apiRequest } from '../core/api';
import { fetchBlob } from '../core/files/transfer';

export const COMPANY_FIELDS = [
  ['company_name', 'Ragione sociale'],
  ['company_vat', 'Partita IVA'],
  ['company_fiscal_code', 'Codice fiscale'],
  ['company_street', 'Via'],
  ['company_street_number', 'Civico'],
  ['company_zip_code', 'CAP'],
  ['company_city', 'Città'],
  ['company_province', 'Provincia'],
  ['company_region', 'Regione'],
  ['company_country', 'Paese'],
  ['company_email', 'Email'],
  ['company_phone', 'Telefono'],
  ['company_website', 'Sito web'],
  ['company_pec', 'PEC'],
  ['company_sdi', 'Codice SDI'],
  ['company_rea', 'REA'],
  ['company_capital', 'Capitale sociale'],
  ['company_ateco_codes', 'Codici ATECO'],
  ['company_fiscal_regime', 'Regime fiscale (RFxx)'],
] as const;

export type CompanyField = (typeof COMPANY_FIELDS)[number][0];

export type Company = Record<CompanyField, string> & {
  id: number;
  version: number;
  footer_text: string;
  [other: string]: unknown;
};

export type HeaderKind = 'fiscal' | 'reports' | 'spare';

export interface Branding {
  header_text: string;
  header_text_reports: string;
  header_text_spare: string;
  /** The lines the server derives from the company data. */
  default_lines: string[];
  custom_logo: boolean;
  version: number;
}

export const companyApi = {
  company: () => apiRequest<Company>('GET', '/kuvo/company'),
  saveCompany: (company: Company) => apiRequest<Company>('PUT', '/kuvo/company', company),
  branding: () => apiRequest<Branding>('GET', '/kuvo/company/branding'),
  saveHeader: (kind: HeaderKind, text: string, version: number) =>
    apiRequest<Branding>('PUT', '/kuvo/company/branding', { kind, header_text: text, version }),
  logo: () => fetchBlob('/kuvo/company/branding/logo'),
  uploadLogo: (base64: string) =>
    apiRequest<Branding>('PUT', '/kuvo/company/branding/logo', { data_base64: base64 }),
  defaultLogo: () => apiRequest<Branding>('DELETE', '/kuvo/company/branding/logo'),
};
