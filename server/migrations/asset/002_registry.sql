-- The code registry: every asset and resource owns one code; free codes wait to be assigned.
CREATE TABLE asset_code (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  code_id TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  asset_type TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX asset_code_code ON asset_code (company_id, LOWER(code_id));

-- `automatic`: created and named by the server from the asset tree, renamed with it.
CREATE TABLE asset_cost_centre (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  code TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  active BOOLEAN NOT NULL DEFAULT TRUE,
  automatic BOOLEAN NOT NULL DEFAULT FALSE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX asset_cost_centre_code ON asset_cost_centre (company_id, LOWER(code));

-- `cost_centre_parent_id`: the cost centre chosen for a top-level asset outside the functional
-- locations; `cost_centre_id`: the one in force (chosen or derived from the position).
CREATE TABLE asset_asset (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  type TEXT NOT NULL,
  code_id BIGINT NOT NULL REFERENCES asset_code(id),
  parent_id BIGINT REFERENCES asset_asset(id),
  cost_centre_parent_id BIGINT REFERENCES asset_cost_centre(id),
  cost_centre_id BIGINT REFERENCES asset_cost_centre(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX asset_asset_code ON asset_asset (code_id);
CREATE INDEX asset_asset_company ON asset_asset (company_id);
CREATE INDEX asset_asset_parent ON asset_asset (parent_id);
CREATE INDEX asset_asset_cost_centre ON asset_asset (cost_centre_id);
CREATE INDEX asset_asset_cost_centre_parent ON asset_asset (cost_centre_parent_id);

-- The work zone of a functional location (attendance recognises punches by it).
CREATE TABLE asset_geo (
  asset_id BIGINT PRIMARY KEY REFERENCES asset_asset(id) ON DELETE CASCADE,
  company_id BIGINT NOT NULL REFERENCES companies(id),
  latitude DOUBLE PRECISION,
  longitude DOUBLE PRECISION,
  radius_m INTEGER NOT NULL DEFAULT 200,
  address TEXT NOT NULL DEFAULT '',
  nfc_tag TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX asset_geo_nfc ON asset_geo (company_id, nfc_tag) WHERE nfc_tag <> '';

CREATE TABLE asset_resource_type (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  type_id TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  prefix TEXT NOT NULL,
  is_system BOOLEAN NOT NULL DEFAULT FALSE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX asset_resource_type_type_id ON asset_resource_type (company_id, LOWER(type_id));
CREATE UNIQUE INDEX asset_resource_type_prefix ON asset_resource_type (company_id, LOWER(prefix));

CREATE TABLE asset_resource (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  code_id BIGINT NOT NULL REFERENCES asset_code(id),
  type_id BIGINT NOT NULL REFERENCES asset_resource_type(id),
  name TEXT NOT NULL,
  lastname TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  street TEXT NOT NULL DEFAULT '',
  street_number TEXT NOT NULL DEFAULT '',
  zip_code TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  province TEXT NOT NULL DEFAULT '',
  region TEXT NOT NULL DEFAULT '',
  country TEXT NOT NULL DEFAULT '',
  cf_piva TEXT NOT NULL DEFAULT '',
  iban TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  pec TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  mobile TEXT NOT NULL DEFAULT '',
  codice_destinatario TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX asset_resource_code ON asset_resource (code_id);
CREATE INDEX asset_resource_by_type ON asset_resource (company_id, type_id);
