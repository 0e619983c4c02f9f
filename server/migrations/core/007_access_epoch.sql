-- A counter that every change of access (ended sessions, changed rights) raises on SQLite, where
-- the command line, a process of its own, cannot message the server: the server reads it when the
-- database says another connection committed, and forgets the sessions it keeps when it moved.
-- PostgreSQL carries the same news by NOTIFY and leaves it alone.
CREATE TABLE access_epoch (
  id INTEGER PRIMARY KEY,
  value BIGINT NOT NULL
);
INSERT INTO access_epoch (id, value) VALUES (1, 0);
