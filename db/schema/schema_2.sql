-- Schema version 2: the daily top lists of the charts, and followed developers.

-- Kept 60 days, so that what moved in a week can be told; apps as in charts.apps.
CREATE TABLE chart_days (
  country TEXT NOT NULL,
  kind TEXT NOT NULL,
  category TEXT NOT NULL,
  day INTEGER NOT NULL,
  apps TEXT NOT NULL,
  PRIMARY KEY (country, kind, category, day)
) WITHOUT ROWID;

-- The last list of each chart becomes the list of its (UTC) day.
INSERT INTO chart_days (country, kind, category, day, apps)
  SELECT country, kind, category, at / 86400, apps FROM charts WHERE true
  ON CONFLICT DO NOTHING;

-- Developers whose apps are followed, so that a new app or one taken off the store is news.
CREATE TABLE developers (
  store TEXT NOT NULL,
  id TEXT NOT NULL,
  name TEXT NOT NULL,
  product_id INTEGER REFERENCES products(id) ON DELETE CASCADE,
  keys TEXT,
  at INTEGER NOT NULL,
  checked_at INTEGER,
  PRIMARY KEY (store, id)
) WITHOUT ROWID;
