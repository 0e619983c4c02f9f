-- Clock-in punches. The location's code and name are kept as they were when punched, so the
-- register reads the same after the asset is renamed or removed. `person_id` is the person
-- resource the user was linked to at the time (none for users without one).
CREATE TABLE timesheet_punch (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  user_id BIGINT NOT NULL REFERENCES users(id),
  person_id BIGINT,
  kind TEXT NOT NULL,
  punched_at TEXT NOT NULL,
  location_id BIGINT REFERENCES asset_asset(id) ON DELETE SET NULL,
  location_code TEXT NOT NULL DEFAULT '',
  location_name TEXT NOT NULL DEFAULT '',
  method TEXT NOT NULL,
  client_kind TEXT NOT NULL DEFAULT '',
  latitude DOUBLE PRECISION,
  longitude DOUBLE PRECISION,
  accuracy_m DOUBLE PRECISION,
  in_area BOOLEAN,
  distance_m INTEGER,
  notes TEXT NOT NULL DEFAULT '',
  voided_at TEXT,
  void_reason TEXT NOT NULL DEFAULT '',
  voided_by BIGINT REFERENCES users(id),
  created_at TEXT NOT NULL
);
CREATE INDEX timesheet_punch_user ON timesheet_punch (company_id, user_id, punched_at);
CREATE INDEX timesheet_punch_time ON timesheet_punch (company_id, punched_at);
