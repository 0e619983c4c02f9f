-- only on postgresql
-- The lookup lists show every column they sort on and little else: with those columns in the list
-- index, PostgreSQL answers a page from the index alone instead of visiting a table row for each
-- line. The tables are small and rarely written, so the wider index costs next to nothing.
DROP INDEX asset_um_list;
CREATE INDEX asset_um_list ON asset_um (company_id, LOWER(symbol), id) INCLUDE (version, symbol, text);
DROP INDEX asset_currency_list;
CREATE INDEX asset_currency_list ON asset_currency (company_id, LOWER(symbol), id) INCLUDE (version, symbol, text);
DROP INDEX asset_cost_centre_list;
CREATE INDEX asset_cost_centre_list ON asset_cost_centre (company_id, LOWER(code), id)
  INCLUDE (version, code, description, active, automatic);
DROP INDEX asset_resource_type_list;
CREATE INDEX asset_resource_type_list ON asset_resource_type (company_id, LOWER(type_id), id)
  INCLUDE (version, type_id, description, prefix, is_system);
