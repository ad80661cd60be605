-- Schema version 4: Google Play search answers for the same keyword and country.

-- apps is a JSON array of the package names in result order.
CREATE TABLE play_lists (
  query_id INTEGER NOT NULL REFERENCES queries(id) ON DELETE CASCADE,
  at INTEGER NOT NULL,
  source TEXT NOT NULL,
  total INTEGER NOT NULL,
  apps TEXT NOT NULL,
  PRIMARY KEY (query_id, at)
) WITHOUT ROWID;

CREATE TABLE play_failures (
  query_id INTEGER PRIMARY KEY REFERENCES queries(id) ON DELETE CASCADE,
  at INTEGER NOT NULL,
  reason TEXT NOT NULL
);
