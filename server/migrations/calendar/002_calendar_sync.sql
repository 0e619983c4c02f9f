-- Events deleted here that the remote calendar still holds: the synchronisation deletes them there
-- (with the ETag they had, so that a change made there meanwhile is not lost) and then forgets them.
CREATE TABLE calendar_sync_deletion (
  id {{ID}},
  calendar_id BIGINT NOT NULL REFERENCES calendar_calendar(id),
  remote_href TEXT NOT NULL,
  etag TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX calendar_sync_deletion_href ON calendar_sync_deletion (calendar_id, remote_href);
CREATE INDEX calendar_event_remote ON calendar_event (calendar_id, remote_href);
