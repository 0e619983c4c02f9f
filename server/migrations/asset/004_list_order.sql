-- only on postgresql
-- Lists page in the order of their sort key and then the id. A SQLite index ends with the row id
-- already; a PostgreSQL one must name it, or every page sorts its rows once more.
CREATE INDEX asset_um_list ON asset_um (company_id, LOWER(symbol), id);
CREATE INDEX asset_currency_list ON asset_currency (company_id, LOWER(symbol), id);
CREATE INDEX asset_code_list ON asset_code (company_id, LOWER(code_id), id);
CREATE INDEX asset_cost_centre_list ON asset_cost_centre (company_id, LOWER(code), id);
CREATE INDEX asset_resource_type_list ON asset_resource_type (company_id, LOWER(type_id), id);
