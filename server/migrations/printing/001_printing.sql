-- Label templates: fields placed in printer dots, filled from a record of `source_kind`.
CREATE TABLE printing_label_template (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  nome TEXT NOT NULL,
  source_kind TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX printing_label_template_company ON printing_label_template (company_id);

CREATE TABLE printing_template_field (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  template_id BIGINT NOT NULL REFERENCES printing_label_template(id),
  ordine INTEGER NOT NULL,
  field_type TEXT NOT NULL,
  source TEXT NOT NULL,
  text_template TEXT NOT NULL DEFAULT '',
  x INTEGER NOT NULL,
  y INTEGER NOT NULL,
  width INTEGER NOT NULL,
  height INTEGER NOT NULL,
  max_length INTEGER NOT NULL,
  bold BOOLEAN NOT NULL DEFAULT FALSE,
  italic BOOLEAN NOT NULL DEFAULT FALSE,
  visible BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX printing_template_field_template ON printing_template_field (template_id, ordine);

-- Registered printers, shared by every terminal of the company.
CREATE TABLE printing_printer (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  nome TEXT NOT NULL,
  backend TEXT NOT NULL,
  mode TEXT NOT NULL,
  host TEXT NOT NULL DEFAULT '',
  port INTEGER NOT NULL,
  printer_name TEXT NOT NULL DEFAULT '',
  label_width_dots INTEGER NOT NULL,
  label_height_dots INTEGER NOT NULL,
  darkness INTEGER NOT NULL,
  speed INTEGER NOT NULL,
  default_per_app TEXT NOT NULL DEFAULT '',
  label_template_id BIGINT REFERENCES printing_label_template(id),
  is_default BOOLEAN NOT NULL DEFAULT FALSE,
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX printing_printer_company ON printing_printer (company_id);

-- The log of prints: created by the terminal before it delivers, completed once with the outcome.
-- `printer_name` is kept as printed, so the log outlives a deleted printer.
CREATE TABLE printing_job (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  printer_id BIGINT REFERENCES printing_printer(id) ON DELETE SET NULL,
  printer_name TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  source_app TEXT NOT NULL DEFAULT '',
  source_ref TEXT NOT NULL DEFAULT '',
  copies INTEGER NOT NULL DEFAULT 1,
  status TEXT NOT NULL,
  message TEXT NOT NULL DEFAULT '',
  user_id BIGINT REFERENCES users(id),
  username TEXT NOT NULL DEFAULT '',
  terminal_id TEXT NOT NULL DEFAULT '',
  completed_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX printing_job_company ON printing_job (company_id, id);
CREATE INDEX printing_job_user_status ON printing_job (user_id, status, created_at);
