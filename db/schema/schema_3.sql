-- Schema version 3: every check's whole answer, not only the day's last top 10.

-- apps is empty when the answer was the same as the one before.
CREATE TABLE result_lists (
  query_id INTEGER NOT NULL REFERENCES queries(id) ON DELETE CASCADE,
  at INTEGER NOT NULL,
  source TEXT NOT NULL,
  total INTEGER NOT NULL,
  apps BLOB NOT NULL,
  PRIMARY KEY (query_id, at)
) WITHOUT ROWID;

INSERT INTO result_lists (query_id, at, source, total, apps)
  SELECT query_id, at, source, total, apps FROM latest WHERE true
  ON CONFLICT DO NOTHING;
