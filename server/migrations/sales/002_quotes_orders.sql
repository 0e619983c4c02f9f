-- Sales quotes and orders: the first two kinds of the business document service. Each header
-- keeps its own copy of the customer's data and the totals the server computed from its lines
-- (amounts in NUMERIC; quantities, prices, discounts and rates as the decimal text they travel
-- as). A quote revision is a new quote of the same family (`root_quote_id`); `is_latest` marks
-- the newest one. Orders carry added statuses kept by the state-machine engine.
CREATE TABLE sales_quote (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  quote_number TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 0,
  root_quote_id BIGINT REFERENCES sales_quote(id),
  is_latest BOOLEAN NOT NULL DEFAULT TRUE,
  status TEXT NOT NULL DEFAULT 'DRAFT',
  issue_date TEXT,
  validity_date TEXT,
  template_id BIGINT REFERENCES sales_quote_template(id),
  vat_rate TEXT,
  corpo_preventivo TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '',
  customer_resource_id BIGINT REFERENCES asset_resource(id),
  customer_name TEXT NOT NULL DEFAULT '',
  customer_address TEXT NOT NULL DEFAULT '',
  customer_street TEXT NOT NULL DEFAULT '',
  customer_street_number TEXT NOT NULL DEFAULT '',
  customer_zip_code TEXT NOT NULL DEFAULT '',
  customer_city TEXT NOT NULL DEFAULT '',
  customer_region TEXT NOT NULL DEFAULT '',
  customer_province TEXT NOT NULL DEFAULT '',
  customer_country TEXT NOT NULL DEFAULT 'IT',
  customer_vat TEXT NOT NULL DEFAULT '',
  customer_fiscal_code TEXT NOT NULL DEFAULT '',
  customer_email TEXT NOT NULL DEFAULT '',
  customer_phone TEXT NOT NULL DEFAULT '',
  customer_pec TEXT NOT NULL DEFAULT '',
  customer_sdi_code TEXT NOT NULL DEFAULT '',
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
CREATE UNIQUE INDEX sales_quote_number ON sales_quote (company_id, quote_number);
CREATE INDEX sales_quote_issue_date ON sales_quote (company_id, issue_date);
CREATE INDEX sales_quote_root ON sales_quote (root_quote_id);
CREATE INDEX sales_quote_workorder ON sales_quote (workorder_id);
CREATE INDEX sales_quote_customer ON sales_quote (customer_resource_id);
CREATE INDEX sales_quote_template_id ON sales_quote (template_id);
CREATE INDEX sales_quote_payment_method ON sales_quote (payment_method_id);
CREATE INDEX sales_quote_payment_term ON sales_quote (payment_term_id);

CREATE TABLE sales_quote_line (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  quote_id BIGINT NOT NULL REFERENCES sales_quote(id),
  sequence INTEGER NOT NULL DEFAULT 0,
  line_type TEXT NOT NULL DEFAULT 'MANUAL',
  description TEXT NOT NULL DEFAULT '',
  detailed_description TEXT NOT NULL DEFAULT '',
  quantity TEXT NOT NULL DEFAULT '1',
  unit_price TEXT NOT NULL DEFAULT '0',
  discount_type TEXT NOT NULL DEFAULT 'PERCENTAGE',
  discount_value TEXT NOT NULL DEFAULT '0',
  vat_rate TEXT,
  line_total {{DECIMAL}} NOT NULL DEFAULT 0,
  item_id BIGINT REFERENCES warehouse_item(id),
  price_list_item_id BIGINT,
  workorder_component_id BIGINT REFERENCES workorder_component(id),
  workorder_service_id BIGINT REFERENCES workorder_service(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX sales_quote_line_quote ON sales_quote_line (quote_id);
CREATE INDEX sales_quote_line_item ON sales_quote_line (item_id);
CREATE INDEX sales_quote_line_component ON sales_quote_line (workorder_component_id);
CREATE INDEX sales_quote_line_service ON sales_quote_line (workorder_service_id);

CREATE TABLE sales_order (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  order_number TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'DRAFT',
  extra_statuses TEXT NOT NULL DEFAULT '[]',
  extra_status_notes TEXT NOT NULL DEFAULT '{}',
  order_date TEXT,
  delivery_date TEXT,
  purchase_order_reference TEXT NOT NULL DEFAULT '',
  quote_id BIGINT REFERENCES sales_quote(id),
  -- when the completion issued the order's stock lines, and from which warehouse
  stock_out_at TEXT,
  stock_out_warehouse_id BIGINT REFERENCES warehouse_warehouse(id),
  vat_rate TEXT,
  title TEXT NOT NULL DEFAULT '',
  customer_resource_id BIGINT REFERENCES asset_resource(id),
  customer_name TEXT NOT NULL DEFAULT '',
  customer_address TEXT NOT NULL DEFAULT '',
  customer_street TEXT NOT NULL DEFAULT '',
  customer_street_number TEXT NOT NULL DEFAULT '',
  customer_zip_code TEXT NOT NULL DEFAULT '',
  customer_city TEXT NOT NULL DEFAULT '',
  customer_region TEXT NOT NULL DEFAULT '',
  customer_province TEXT NOT NULL DEFAULT '',
  customer_country TEXT NOT NULL DEFAULT 'IT',
  customer_vat TEXT NOT NULL DEFAULT '',
  customer_fiscal_code TEXT NOT NULL DEFAULT '',
  customer_email TEXT NOT NULL DEFAULT '',
  customer_phone TEXT NOT NULL DEFAULT '',
  customer_pec TEXT NOT NULL DEFAULT '',
  customer_sdi_code TEXT NOT NULL DEFAULT '',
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
CREATE UNIQUE INDEX sales_order_number ON sales_order (company_id, order_number);
CREATE INDEX sales_order_order_date ON sales_order (company_id, order_date);
CREATE INDEX sales_order_quote ON sales_order (quote_id);
CREATE INDEX sales_order_workorder ON sales_order (workorder_id);
CREATE INDEX sales_order_customer ON sales_order (customer_resource_id);
CREATE INDEX sales_order_payment_method ON sales_order (payment_method_id);
CREATE INDEX sales_order_payment_term ON sales_order (payment_term_id);

CREATE TABLE sales_order_line (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  order_id BIGINT NOT NULL REFERENCES sales_order(id),
  sequence INTEGER NOT NULL DEFAULT 0,
  line_type TEXT NOT NULL DEFAULT 'MANUAL',
  description TEXT NOT NULL DEFAULT '',
  detailed_description TEXT NOT NULL DEFAULT '',
  quantity TEXT NOT NULL DEFAULT '1',
  unit_price TEXT NOT NULL DEFAULT '0',
  discount_type TEXT NOT NULL DEFAULT 'PERCENTAGE',
  discount_value TEXT NOT NULL DEFAULT '0',
  vat_rate TEXT,
  line_total {{DECIMAL}} NOT NULL DEFAULT 0,
  item_id BIGINT REFERENCES warehouse_item(id),
  price_list_item_id BIGINT,
  workorder_component_id BIGINT REFERENCES workorder_component(id),
  workorder_service_id BIGINT REFERENCES workorder_service(id),
  -- the quote line this one was copied from
  quote_line_id BIGINT REFERENCES sales_quote_line(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX sales_order_line_order ON sales_order_line (order_id);
CREATE INDEX sales_order_line_item ON sales_order_line (item_id);
CREATE INDEX sales_order_line_component ON sales_order_line (workorder_component_id);
CREATE INDEX sales_order_line_service ON sales_order_line (workorder_service_id);
CREATE INDEX sales_order_line_quote_line ON sales_order_line (quote_line_id);
