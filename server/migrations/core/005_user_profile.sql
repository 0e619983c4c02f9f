-- Contact data kept for the user administration, and soft deletion: a user that others' records
-- still name stays, inactive and hidden, so those records keep showing who it was.
ALTER TABLE users ADD COLUMN phone TEXT NOT NULL DEFAULT '';
ALTER TABLE users ADD COLUMN department TEXT NOT NULL DEFAULT '';
ALTER TABLE users ADD COLUMN deleted_at TEXT;
