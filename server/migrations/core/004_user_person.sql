-- The person resource a user is (set by the user administrator): "— io —" in forms, and who
-- planned, executed or closed a work order. A module's table, so no foreign key from core.
ALTER TABLE users ADD COLUMN resource_id BIGINT;
