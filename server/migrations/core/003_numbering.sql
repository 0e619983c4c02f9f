-- Counters of the numbering engine: one row per company, series and year (0 for a series that
-- never restarts). The row is the lock: its update waits for any other writer of the series.
CREATE TABLE numbering_counter (
  company_id BIGINT NOT NULL REFERENCES companies(id),
  series TEXT NOT NULL,
  year INTEGER NOT NULL,
  last_value BIGINT NOT NULL,
  PRIMARY KEY (company_id, series, year)
);
