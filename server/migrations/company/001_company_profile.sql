-- The company's own registry data, its PDF headers and its logo.
ALTER TABLE companies ADD COLUMN street_number TEXT NOT NULL DEFAULT '';
ALTER TABLE companies ADD COLUMN region TEXT NOT NULL DEFAULT '';
ALTER TABLE companies ADD COLUMN website TEXT NOT NULL DEFAULT '';
ALTER TABLE companies ADD COLUMN pec TEXT NOT NULL DEFAULT '';
ALTER TABLE companies ADD COLUMN sdi TEXT NOT NULL DEFAULT '';
ALTER TABLE companies ADD COLUMN rea TEXT NOT NULL DEFAULT '';
ALTER TABLE companies ADD COLUMN capital TEXT NOT NULL DEFAULT '';
ALTER TABLE companies ADD COLUMN ateco_codes TEXT NOT NULL DEFAULT '';
ALTER TABLE companies ADD COLUMN fiscal_regime TEXT NOT NULL DEFAULT '';
ALTER TABLE companies ADD COLUMN footer_text TEXT NOT NULL DEFAULT '';
ALTER TABLE companies ADD COLUMN header_text TEXT NOT NULL DEFAULT '';
ALTER TABLE companies ADD COLUMN header_text_reports TEXT NOT NULL DEFAULT '';
ALTER TABLE companies ADD COLUMN header_text_spare TEXT NOT NULL DEFAULT '';
ALTER TABLE companies ADD COLUMN branding_version INTEGER NOT NULL DEFAULT 1;
-- The logo file as Base64 text (both backends store text alike); '' for none.
ALTER TABLE companies ADD COLUMN logo_data TEXT NOT NULL DEFAULT '';
ALTER TABLE companies ADD COLUMN logo_type TEXT NOT NULL DEFAULT '';

-- Chamber of commerce, social security and tax office data: of the company itself, and of each
-- registry party (customers, suppliers).
CREATE TABLE company_fiscal_profile (
  company_id BIGINT PRIMARY KEY REFERENCES companies(id),
  legal_form TEXT NOT NULL DEFAULT '',
  company_status TEXT NOT NULL DEFAULT '',
  rea_office TEXT NOT NULL DEFAULT '',
  rea_number TEXT NOT NULL DEFAULT '',
  register_number TEXT NOT NULL DEFAULT '',
  share_capital TEXT NOT NULL DEFAULT '',
  ateco_codes TEXT NOT NULL DEFAULT '',
  chamber_registration_date TEXT,
  inps_registration TEXT NOT NULL DEFAULT '',
  inps_office TEXT NOT NULL DEFAULT '',
  inail_code TEXT NOT NULL DEFAULT '',
  inail_pat TEXT NOT NULL DEFAULT '',
  construction_fund TEXT NOT NULL DEFAULT '',
  tax_office TEXT NOT NULL DEFAULT '',
  fiscal_regime TEXT NOT NULL DEFAULT '',
  vat_period TEXT NOT NULL DEFAULT '',
  withholding_tax BOOLEAN NOT NULL DEFAULT FALSE,
  split_payment BOOLEAN NOT NULL DEFAULT FALSE,
  vies_registered BOOLEAN NOT NULL DEFAULT FALSE,
  notes TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE resource_fiscal_profile (
  resource_id BIGINT PRIMARY KEY REFERENCES asset_resource(id) ON DELETE CASCADE,
  company_id BIGINT NOT NULL REFERENCES companies(id),
  legal_form TEXT NOT NULL DEFAULT '',
  company_status TEXT NOT NULL DEFAULT '',
  rea_office TEXT NOT NULL DEFAULT '',
  rea_number TEXT NOT NULL DEFAULT '',
  register_number TEXT NOT NULL DEFAULT '',
  share_capital TEXT NOT NULL DEFAULT '',
  ateco_codes TEXT NOT NULL DEFAULT '',
  chamber_registration_date TEXT,
  inps_registration TEXT NOT NULL DEFAULT '',
  inps_office TEXT NOT NULL DEFAULT '',
  inail_code TEXT NOT NULL DEFAULT '',
  inail_pat TEXT NOT NULL DEFAULT '',
  construction_fund TEXT NOT NULL DEFAULT '',
  tax_office TEXT NOT NULL DEFAULT '',
  fiscal_regime TEXT NOT NULL DEFAULT '',
  vat_period TEXT NOT NULL DEFAULT '',
  withholding_tax BOOLEAN NOT NULL DEFAULT FALSE,
  split_payment BOOLEAN NOT NULL DEFAULT FALSE,
  vies_registered BOOLEAN NOT NULL DEFAULT FALSE,
  notes TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
