-- Calendars and their events. A COMPANY calendar is seen by everyone of the company who reads the
-- calendar, a PRIVATE one only by its owner (and each attendee sees the events he is invited to).
-- Timed events keep their instants in UTC with the zone whose wall clock they repeat on; all-day
-- events keep midnight UTC of their first day and of the day after their last.
-- The synchronisation columns hold the remote side of a calendar and an event (address, account,
-- sealed password, tokens, ETags) for the two-way synchronisation.
CREATE TABLE calendar_calendar (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT '#2563eb',
  visibility TEXT NOT NULL DEFAULT 'COMPANY',
  owner_id BIGINT REFERENCES users(id),
  timezone TEXT NOT NULL DEFAULT 'Europe/Rome',
  sync_mode TEXT NOT NULL DEFAULT 'NONE',
  caldav_url TEXT NOT NULL DEFAULT '',
  caldav_user TEXT NOT NULL DEFAULT '',
  caldav_password_sealed TEXT NOT NULL DEFAULT '',
  sync_interval_minutes INTEGER NOT NULL DEFAULT 15,
  sync_token TEXT NOT NULL DEFAULT '',
  last_sync_at TEXT,
  last_sync_status TEXT NOT NULL DEFAULT '',
  last_sync_error TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX calendar_calendar_company ON calendar_calendar (company_id, visibility, owner_id);

-- A series is one row with its rule; an occurrence changed on its own is a row of its own that
-- names its series (`master_id`) and the start it replaces (`recurrence_id`), as iCalendar keeps
-- them (one UID, RECURRENCE-ID).
CREATE TABLE calendar_event (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  calendar_id BIGINT NOT NULL REFERENCES calendar_calendar(id),
  uid TEXT NOT NULL,
  master_id BIGINT REFERENCES calendar_event(id),
  recurrence_id TEXT,
  title TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  location TEXT NOT NULL DEFAULT '',
  url TEXT NOT NULL DEFAULT '',
  categories TEXT NOT NULL DEFAULT '',
  all_day BOOLEAN NOT NULL DEFAULT FALSE,
  start_at TEXT NOT NULL,
  end_at TEXT NOT NULL,
  time_zone TEXT NOT NULL DEFAULT 'Europe/Rome',
  status TEXT NOT NULL DEFAULT 'CONFIRMED',
  busy BOOLEAN NOT NULL DEFAULT TRUE,
  rrule TEXT NOT NULL DEFAULT '',
  reminder_minutes INTEGER,
  organizer_email TEXT NOT NULL DEFAULT '',
  organizer_name TEXT NOT NULL DEFAULT '',
  created_by BIGINT REFERENCES users(id),
  created_by_name TEXT NOT NULL DEFAULT '',
  remote_href TEXT NOT NULL DEFAULT '',
  etag TEXT NOT NULL DEFAULT '',
  dirty BOOLEAN NOT NULL DEFAULT FALSE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX calendar_event_range ON calendar_event (company_id, calendar_id, start_at);
CREATE INDEX calendar_event_master ON calendar_event (master_id);
CREATE INDEX calendar_event_uid ON calendar_event (company_id, uid);

-- Occurrences of a series left out, by the start they would have had.
CREATE TABLE calendar_exclusion (
  id {{ID}},
  event_id BIGINT NOT NULL REFERENCES calendar_event(id),
  occurrence_start TEXT NOT NULL
);
CREATE UNIQUE INDEX calendar_exclusion_event ON calendar_exclusion (event_id, occurrence_start);

-- People invited: users of the company (`user_id`) or outside addresses.
CREATE TABLE calendar_attendee (
  id {{ID}},
  event_id BIGINT NOT NULL REFERENCES calendar_event(id),
  user_id BIGINT REFERENCES users(id),
  name TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  role TEXT NOT NULL DEFAULT 'REQ-PARTICIPANT',
  status TEXT NOT NULL DEFAULT 'NEEDS-ACTION',
  position INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX calendar_attendee_event ON calendar_attendee (event_id);
CREATE INDEX calendar_attendee_user ON calendar_attendee (user_id);
