-- only on postgresql
-- The list pages by request date and then the id. A SQLite index ends with the row id already; a
-- PostgreSQL one must name it, or every page sorts its rows once more.
DROP INDEX workorder_workorder_request_date;
CREATE INDEX workorder_workorder_request_date ON workorder_workorder (company_id, request_date, id);
