-- What every sales and purchasing document of a company starts from.
CREATE TABLE sales_settings (
  company_id BIGINT PRIMARY KEY REFERENCES companies(id),
  default_vat_rate TEXT NOT NULL DEFAULT '22',
  default_vat_regime TEXT NOT NULL DEFAULT 'STANDARD',
  default_vat_exemption_note TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE sales_payment_method (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  name TEXT NOT NULL,
  method_type TEXT NOT NULL,
  bank_name TEXT NOT NULL DEFAULT '',
  iban TEXT NOT NULL DEFAULT '',
  swift_bic TEXT NOT NULL DEFAULT '',
  is_default BOOLEAN NOT NULL DEFAULT FALSE,
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX sales_payment_method_company ON sales_payment_method (company_id, name);
CREATE UNIQUE INDEX sales_payment_method_one_default ON sales_payment_method (company_id) WHERE is_default = TRUE;

CREATE TABLE sales_payment_term (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  name TEXT NOT NULL,
  days INTEGER NOT NULL DEFAULT 0,
  end_of_month BOOLEAN NOT NULL DEFAULT FALSE,
  description TEXT NOT NULL DEFAULT '',
  is_default BOOLEAN NOT NULL DEFAULT FALSE,
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX sales_payment_term_company ON sales_payment_term (company_id, name);
CREATE UNIQUE INDEX sales_payment_term_one_default ON sales_payment_term (company_id) WHERE is_default = TRUE;

CREATE TABLE sales_quote_template (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  notes TEXT NOT NULL DEFAULT '',
  terms_and_conditions TEXT NOT NULL DEFAULT '',
  corpo_preventivo TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX sales_quote_template_company ON sales_quote_template (company_id, name);
