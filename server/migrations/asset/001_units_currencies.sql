CREATE TABLE asset_um (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  symbol TEXT NOT NULL,
  text TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX asset_um_symbol ON asset_um (company_id, LOWER(symbol));

CREATE TABLE asset_currency (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  symbol TEXT NOT NULL,
  text TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX asset_currency_symbol ON asset_currency (company_id, LOWER(symbol));
