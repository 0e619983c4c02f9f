-- only on postgresql
-- Lists page in the order of their sort key and then the id. A SQLite index ends with the row id
-- already; a PostgreSQL one must name it, or every page sorts its rows once more.
CREATE INDEX warehouse_category_list ON warehouse_category (company_id, LOWER(code), id);
CREATE INDEX warehouse_warehouse_list ON warehouse_warehouse (company_id, LOWER(name), id);
DROP INDEX warehouse_location_company;
CREATE INDEX warehouse_location_company ON warehouse_location (company_id, LOWER(coordinates), id);
DROP INDEX warehouse_item_name;
CREATE INDEX warehouse_item_name ON warehouse_item (company_id, LOWER(name), id);
DROP INDEX warehouse_item_needs_reorder;
CREATE INDEX warehouse_item_needs_reorder ON warehouse_item (company_id, LOWER(name), id) WHERE needs_reorder;
DROP INDEX warehouse_movement_date;
CREATE INDEX warehouse_movement_date ON warehouse_movement (company_id, movement_date, id);
