-- Document categories, and one record per stored file: its metadata, the record it belongs to (at
-- most one, by entity type and id), and where the file lives (`storage` names the store, `file_key`
-- the file's path inside it; `cartella` is the folder shown in the archive).
CREATE TABLE documenti_categoria (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  codice TEXT NOT NULL,
  nome TEXT NOT NULL,
  descrizione TEXT NOT NULL DEFAULT '',
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX documenti_categoria_codice ON documenti_categoria (company_id, LOWER(codice));

CREATE TABLE documenti_documento (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  titolo TEXT NOT NULL,
  descrizione TEXT NOT NULL DEFAULT '',
  tags TEXT NOT NULL DEFAULT '',
  categoria_id BIGINT REFERENCES documenti_categoria(id),
  numero_documento TEXT NOT NULL DEFAULT '',
  data_documento TEXT,
  data_scadenza TEXT,
  entity_type TEXT,
  entity_id BIGINT,
  file_name TEXT NOT NULL,
  file_size BIGINT NOT NULL,
  sha256 TEXT NOT NULL,
  content_type TEXT NOT NULL DEFAULT 'application/octet-stream',
  storage TEXT NOT NULL,
  file_key TEXT NOT NULL,
  cartella TEXT NOT NULL DEFAULT '',
  uploaded_by BIGINT REFERENCES users(id),
  uploaded_by_name TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE INDEX documenti_documento_entity ON documenti_documento (company_id, entity_type, entity_id);
CREATE INDEX documenti_documento_storage ON documenti_documento (storage);
