-- Purchasing: requests, supplier quotes and purchase orders, the next kinds of the business
-- document service (the same header, snapshot and line columns as the sales kinds, with the
-- supplier as the party), and the purchasing profile of each supplier resource. A request's
-- supplier columns stay empty; a quote revision is a new quote of the same family.
CREATE TABLE purchasing_request (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  number TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'DRAFT',
  request_date TEXT,
  needed_by TEXT,
  priority TEXT NOT NULL DEFAULT 'MEDIUM',
  asset_id BIGINT REFERENCES asset_asset(id),
  requester_id BIGINT,
  requester_name TEXT NOT NULL DEFAULT '',
  -- the approver's decision: who, when and the note (approval or rejection)
  decided_by_name TEXT NOT NULL DEFAULT '',
  decided_at TEXT,
  decision_notes TEXT NOT NULL DEFAULT '',
  vat_rate TEXT,
  title TEXT NOT NULL DEFAULT '',
  supplier_resource_id BIGINT REFERENCES asset_resource(id),
  supplier_name TEXT NOT NULL DEFAULT '',
  supplier_address TEXT NOT NULL DEFAULT '',
  supplier_street TEXT NOT NULL DEFAULT '',
  supplier_street_number TEXT NOT NULL DEFAULT '',
  supplier_zip_code TEXT NOT NULL DEFAULT '',
  supplier_city TEXT NOT NULL DEFAULT '',
  supplier_region TEXT NOT NULL DEFAULT '',
  supplier_province TEXT NOT NULL DEFAULT '',
  supplier_country TEXT NOT NULL DEFAULT 'IT',
  supplier_vat TEXT NOT NULL DEFAULT '',
  supplier_fiscal_code TEXT NOT NULL DEFAULT '',
  supplier_email TEXT NOT NULL DEFAULT '',
  supplier_phone TEXT NOT NULL DEFAULT '',
  supplier_pec TEXT NOT NULL DEFAULT '',
  supplier_sdi_code TEXT NOT NULL DEFAULT '',
  supplier_reference TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  terms_and_conditions TEXT NOT NULL DEFAULT '',
  vat_regime TEXT,
  vat_exemption_note TEXT NOT NULL DEFAULT '',
  payment_method_id BIGINT REFERENCES sales_payment_method(id),
  payment_term_id BIGINT REFERENCES sales_payment_term(id),
  price_list_id BIGINT,
  workorder_id BIGINT REFERENCES workorder_workorder(id),
  subtotal {{DECIMAL}} NOT NULL DEFAULT 0,
  vat_amount {{DECIMAL}} NOT NULL DEFAULT 0,
  total_with_vat {{DECIMAL}} NOT NULL DEFAULT 0,
  collectible_amount {{DECIMAL}} NOT NULL DEFAULT 0,
  vat_summary TEXT NOT NULL DEFAULT '[]',
  deleted_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX purchasing_request_number ON purchasing_request (company_id, number);
CREATE INDEX purchasing_request_date ON purchasing_request (company_id, request_date);
CREATE INDEX purchasing_request_workorder ON purchasing_request (workorder_id);
CREATE INDEX purchasing_request_asset ON purchasing_request (asset_id);

CREATE TABLE purchasing_request_line (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  request_id BIGINT NOT NULL REFERENCES purchasing_request(id),
  sequence INTEGER NOT NULL DEFAULT 0,
  line_type TEXT NOT NULL DEFAULT 'MANUAL',
  description TEXT NOT NULL DEFAULT '',
  detailed_description TEXT NOT NULL DEFAULT '',
  quantity TEXT NOT NULL DEFAULT '1',
  unit_of_measure TEXT NOT NULL DEFAULT 'PZ',
  unit_price TEXT NOT NULL DEFAULT '0',
  discount_type TEXT NOT NULL DEFAULT 'PERCENTAGE',
  discount_value TEXT NOT NULL DEFAULT '0',
  vat_rate TEXT,
  line_total {{DECIMAL}} NOT NULL DEFAULT 0,
  item_id BIGINT REFERENCES warehouse_item(id),
  asset_id BIGINT REFERENCES asset_asset(id),
  price_list_item_id BIGINT,
  workorder_component_id BIGINT REFERENCES workorder_component(id),
  workorder_service_id BIGINT REFERENCES workorder_service(id),
  needed_by TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX purchasing_request_line_request ON purchasing_request_line (request_id);
CREATE INDEX purchasing_request_line_item ON purchasing_request_line (item_id);
CREATE INDEX purchasing_request_line_component ON purchasing_request_line (workorder_component_id);
CREATE INDEX purchasing_request_line_service ON purchasing_request_line (workorder_service_id);
CREATE INDEX purchasing_request_line_asset ON purchasing_request_line (asset_id);

CREATE TABLE purchasing_quote (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  number TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 0,
  root_quote_id BIGINT REFERENCES purchasing_quote(id),
  is_latest BOOLEAN NOT NULL DEFAULT TRUE,
  status TEXT NOT NULL DEFAULT 'DRAFT',
  issue_date TEXT,
  validity_date TEXT,
  purchase_request_id BIGINT REFERENCES purchasing_request(id),
  vat_rate TEXT,
  title TEXT NOT NULL DEFAULT '',
  supplier_resource_id BIGINT REFERENCES asset_resource(id),
  supplier_name TEXT NOT NULL DEFAULT '',
  supplier_address TEXT NOT NULL DEFAULT '',
  supplier_street TEXT NOT NULL DEFAULT '',
  supplier_street_number TEXT NOT NULL DEFAULT '',
  supplier_zip_code TEXT NOT NULL DEFAULT '',
  supplier_city TEXT NOT NULL DEFAULT '',
  supplier_region TEXT NOT NULL DEFAULT '',
  supplier_province TEXT NOT NULL DEFAULT '',
  supplier_country TEXT NOT NULL DEFAULT 'IT',
  supplier_vat TEXT NOT NULL DEFAULT '',
  supplier_fiscal_code TEXT NOT NULL DEFAULT '',
  supplier_email TEXT NOT NULL DEFAULT '',
  supplier_phone TEXT NOT NULL DEFAULT '',
  supplier_pec TEXT NOT NULL DEFAULT '',
  supplier_sdi_code TEXT NOT NULL DEFAULT '',
  supplier_reference TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  terms_and_conditions TEXT NOT NULL DEFAULT '',
  vat_regime TEXT,
  vat_exemption_note TEXT NOT NULL DEFAULT '',
  payment_method_id BIGINT REFERENCES sales_payment_method(id),
  payment_term_id BIGINT REFERENCES sales_payment_term(id),
  price_list_id BIGINT,
  workorder_id BIGINT REFERENCES workorder_workorder(id),
  subtotal {{DECIMAL}} NOT NULL DEFAULT 0,
  vat_amount {{DECIMAL}} NOT NULL DEFAULT 0,
  total_with_vat {{DECIMAL}} NOT NULL DEFAULT 0,
  collectible_amount {{DECIMAL}} NOT NULL DEFAULT 0,
  vat_summary TEXT NOT NULL DEFAULT '[]',
  deleted_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX purchasing_quote_number ON purchasing_quote (company_id, number);
CREATE INDEX purchasing_quote_date ON purchasing_quote (company_id, issue_date);
CREATE INDEX purchasing_quote_root ON purchasing_quote (root_quote_id);
CREATE INDEX purchasing_quote_request ON purchasing_quote (purchase_request_id);
CREATE INDEX purchasing_quote_supplier ON purchasing_quote (supplier_resource_id);
CREATE INDEX purchasing_quote_workorder ON purchasing_quote (workorder_id);

CREATE TABLE purchasing_quote_line (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  quote_id BIGINT NOT NULL REFERENCES purchasing_quote(id),
  sequence INTEGER NOT NULL DEFAULT 0,
  line_type TEXT NOT NULL DEFAULT 'MANUAL',
  description TEXT NOT NULL DEFAULT '',
  detailed_description TEXT NOT NULL DEFAULT '',
  quantity TEXT NOT NULL DEFAULT '1',
  unit_of_measure TEXT NOT NULL DEFAULT 'PZ',
  unit_price TEXT NOT NULL DEFAULT '0',
  discount_type TEXT NOT NULL DEFAULT 'PERCENTAGE',
  discount_value TEXT NOT NULL DEFAULT '0',
  vat_rate TEXT,
  line_total {{DECIMAL}} NOT NULL DEFAULT 0,
  item_id BIGINT REFERENCES warehouse_item(id),
  asset_id BIGINT REFERENCES asset_asset(id),
  price_list_item_id BIGINT,
  workorder_component_id BIGINT REFERENCES workorder_component(id),
  workorder_service_id BIGINT REFERENCES workorder_service(id),
  needed_by TEXT,
  -- the request line this one was copied from: the comparison matches offers by it
  request_line_id BIGINT REFERENCES purchasing_request_line(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX purchasing_quote_line_quote ON purchasing_quote_line (quote_id);
CREATE INDEX purchasing_quote_line_item ON purchasing_quote_line (item_id);
CREATE INDEX purchasing_quote_line_request_line ON purchasing_quote_line (request_line_id);
CREATE INDEX purchasing_quote_line_component ON purchasing_quote_line (workorder_component_id);
CREATE INDEX purchasing_quote_line_service ON purchasing_quote_line (workorder_service_id);
CREATE INDEX purchasing_quote_line_asset ON purchasing_quote_line (asset_id);

CREATE TABLE purchasing_order (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  number TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'DRAFT',
  order_date TEXT,
  expected_date TEXT,
  destination_warehouse_id BIGINT REFERENCES warehouse_warehouse(id),
  destination_asset_id BIGINT REFERENCES asset_asset(id),
  quote_id BIGINT REFERENCES purchasing_quote(id),
  purchase_request_id BIGINT REFERENCES purchasing_request(id),
  vat_rate TEXT,
  title TEXT NOT NULL DEFAULT '',
  supplier_resource_id BIGINT REFERENCES asset_resource(id),
  supplier_name TEXT NOT NULL DEFAULT '',
  supplier_address TEXT NOT NULL DEFAULT '',
  supplier_street TEXT NOT NULL DEFAULT '',
  supplier_street_number TEXT NOT NULL DEFAULT '',
  supplier_zip_code TEXT NOT NULL DEFAULT '',
  supplier_city TEXT NOT NULL DEFAULT '',
  supplier_region TEXT NOT NULL DEFAULT '',
  supplier_province TEXT NOT NULL DEFAULT '',
  supplier_country TEXT NOT NULL DEFAULT 'IT',
  supplier_vat TEXT NOT NULL DEFAULT '',
  supplier_fiscal_code TEXT NOT NULL DEFAULT '',
  supplier_email TEXT NOT NULL DEFAULT '',
  supplier_phone TEXT NOT NULL DEFAULT '',
  supplier_pec TEXT NOT NULL DEFAULT '',
  supplier_sdi_code TEXT NOT NULL DEFAULT '',
  supplier_reference TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  terms_and_conditions TEXT NOT NULL DEFAULT '',
  vat_regime TEXT,
  vat_exemption_note TEXT NOT NULL DEFAULT '',
  payment_method_id BIGINT REFERENCES sales_payment_method(id),
  payment_term_id BIGINT REFERENCES sales_payment_term(id),
  price_list_id BIGINT,
  workorder_id BIGINT REFERENCES workorder_workorder(id),
  subtotal {{DECIMAL}} NOT NULL DEFAULT 0,
  vat_amount {{DECIMAL}} NOT NULL DEFAULT 0,
  total_with_vat {{DECIMAL}} NOT NULL DEFAULT 0,
  collectible_amount {{DECIMAL}} NOT NULL DEFAULT 0,
  vat_summary TEXT NOT NULL DEFAULT '[]',
  deleted_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX purchasing_order_number ON purchasing_order (company_id, number);
CREATE INDEX purchasing_order_date ON purchasing_order (company_id, order_date);
CREATE INDEX purchasing_order_quote ON purchasing_order (quote_id);
CREATE INDEX purchasing_order_request ON purchasing_order (purchase_request_id);
CREATE INDEX purchasing_order_supplier ON purchasing_order (supplier_resource_id);
CREATE INDEX purchasing_order_workorder ON purchasing_order (workorder_id);
CREATE INDEX purchasing_order_warehouse ON purchasing_order (destination_warehouse_id);
CREATE INDEX purchasing_order_asset ON purchasing_order (destination_asset_id);

CREATE TABLE purchasing_order_line (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  order_id BIGINT NOT NULL REFERENCES purchasing_order(id),
  sequence INTEGER NOT NULL DEFAULT 0,
  line_type TEXT NOT NULL DEFAULT 'MANUAL',
  description TEXT NOT NULL DEFAULT '',
  detailed_description TEXT NOT NULL DEFAULT '',
  quantity TEXT NOT NULL DEFAULT '1',
  unit_of_measure TEXT NOT NULL DEFAULT 'PZ',
  unit_price TEXT NOT NULL DEFAULT '0',
  discount_type TEXT NOT NULL DEFAULT 'PERCENTAGE',
  discount_value TEXT NOT NULL DEFAULT '0',
  vat_rate TEXT,
  line_total {{DECIMAL}} NOT NULL DEFAULT 0,
  item_id BIGINT REFERENCES warehouse_item(id),
  asset_id BIGINT REFERENCES asset_asset(id),
  price_list_item_id BIGINT,
  workorder_component_id BIGINT REFERENCES workorder_component(id),
  workorder_service_id BIGINT REFERENCES workorder_service(id),
  needed_by TEXT,
  quantity_received {{DECIMAL}} NOT NULL DEFAULT 0,
  -- the lines this one was copied from
  quote_line_id BIGINT REFERENCES purchasing_quote_line(id),
  request_line_id BIGINT REFERENCES purchasing_request_line(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX purchasing_order_line_order ON purchasing_order_line (order_id);
CREATE INDEX purchasing_order_line_item ON purchasing_order_line (item_id);
CREATE INDEX purchasing_order_line_quote_line ON purchasing_order_line (quote_line_id);
CREATE INDEX purchasing_order_line_request_line ON purchasing_order_line (request_line_id);
CREATE INDEX purchasing_order_line_component ON purchasing_order_line (workorder_component_id);
CREATE INDEX purchasing_order_line_service ON purchasing_order_line (workorder_service_id);
CREATE INDEX purchasing_order_line_asset ON purchasing_order_line (asset_id);

-- What the purchasing office adds to a supplier resource of the registry.
CREATE TABLE purchasing_supplier_profile (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  resource_id BIGINT NOT NULL REFERENCES asset_resource(id),
  payment_method_id BIGINT REFERENCES sales_payment_method(id),
  payment_term_id BIGINT REFERENCES sales_payment_term(id),
  currency_id BIGINT REFERENCES asset_currency(id),
  lead_time_days INTEGER NOT NULL DEFAULT 0,
  default_vat_regime TEXT NOT NULL DEFAULT 'STANDARD',
  notes TEXT NOT NULL DEFAULT '',
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX purchasing_supplier_profile_resource ON purchasing_supplier_profile (company_id, resource_id);
CREATE INDEX purchasing_supplier_profile_method ON purchasing_supplier_profile (payment_method_id);
CREATE INDEX purchasing_supplier_profile_term ON purchasing_supplier_profile (payment_term_id);
CREATE INDEX purchasing_supplier_profile_currency ON purchasing_supplier_profile (currency_id);
