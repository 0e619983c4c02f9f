-- The work zone is saved with the version it was read at, like every record.
ALTER TABLE asset_geo ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
