-- Every store that holds document files, by the id its documents carry in `storage`: a store that
-- is no longer the configured one stays readable (and its files movable) with what is kept here.
-- The password is sealed with the server's key, like the configured one.
CREATE TABLE documenti_archivio (
  id {{ID}},
  storage TEXT NOT NULL UNIQUE,
  backend TEXT NOT NULL,
  local_dir TEXT NOT NULL DEFAULT '',
  url TEXT NOT NULL DEFAULT '',
  username TEXT NOT NULL DEFAULT '',
  password_sealed TEXT NOT NULL DEFAULT '',
  root TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
);
