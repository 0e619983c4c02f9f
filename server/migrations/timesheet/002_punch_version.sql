-- Punches are records of the collection layer: a version for the forms and actions that change
-- one (voiding), and the time of its last change.
ALTER TABLE timesheet_punch ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
ALTER TABLE timesheet_punch ADD COLUMN updated_at TEXT NOT NULL DEFAULT '';
UPDATE timesheet_punch SET updated_at = COALESCE(voided_at, created_at);
