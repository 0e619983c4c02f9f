-- Where a request came from: typed in (MANUAL), a work order's needs (WORKORDER) or the items
-- below their reorder point (REORDER). The work order's list of its requests shows it.
ALTER TABLE purchasing_request ADD COLUMN source TEXT NOT NULL DEFAULT 'MANUAL';
