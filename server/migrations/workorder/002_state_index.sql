-- The work-order screen counts the open work orders on every first page (status and added
-- statuses filtered): this index holds both, so the count reads the index and never the rows.
CREATE INDEX workorder_workorder_state ON workorder_workorder (company_id, status, extra_statuses);
