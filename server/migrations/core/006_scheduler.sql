-- The scheduler's periodic jobs and their runs. A job row holds when it is next due; whichever
-- server process claims it (inside a write transaction) runs it, so a slot runs once however many
-- processes share the database. Each run is recorded with its outcome; one left RUNNING by a
-- process that died is closed as ERROR.
CREATE TABLE scheduler_job (
  name TEXT PRIMARY KEY,
  next_run_at TEXT NOT NULL
);

CREATE TABLE scheduler_run (
  id {{ID}},
  job TEXT NOT NULL,
  started_at TEXT NOT NULL,
  ended_at TEXT,
  outcome TEXT NOT NULL DEFAULT 'RUNNING',
  error TEXT NOT NULL DEFAULT '',
  summary TEXT NOT NULL DEFAULT '',
  runner TEXT NOT NULL DEFAULT ''
);
CREATE INDEX scheduler_run_job ON scheduler_run (job, started_at);
CREATE INDEX scheduler_run_outcome ON scheduler_run (outcome);
