-- Append-only: each entry carries the hash of the previous one, so a change anywhere breaks the chain.
CREATE TABLE audit_log (
  id {{ID}},
  created_at TEXT NOT NULL,
  company_id BIGINT,
  operation TEXT NOT NULL,
  app TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '',
  object_id BIGINT,
  object_repr TEXT NOT NULL DEFAULT '',
  parent_model TEXT NOT NULL DEFAULT '',
  parent_id BIGINT,
  from_state TEXT NOT NULL DEFAULT '',
  to_state TEXT NOT NULL DEFAULT '',
  changes TEXT NOT NULL DEFAULT '{}',
  user_id BIGINT,
  username TEXT NOT NULL DEFAULT '',
  terminal_id TEXT NOT NULL DEFAULT '',
  ip_address TEXT NOT NULL DEFAULT '',
  request_id TEXT NOT NULL DEFAULT '',
  prev_hash TEXT NOT NULL,
  hash TEXT NOT NULL
);
CREATE INDEX audit_log_object ON audit_log (app, model, object_id);
CREATE INDEX audit_log_company_time ON audit_log (company_id, created_at);
CREATE INDEX audit_log_user ON audit_log (user_id);
