-- The remote account's password is a secret field of the calendar: its column carries the field's
-- name and holds the sealed text, as every secret field's does.
ALTER TABLE calendar_calendar RENAME COLUMN caldav_password_sealed TO caldav_password;
