-- Schema version 6: one suggestion list a day for each start that was asked, so
-- that what entered, left or moved can be told, and the same week a year before.

CREATE TABLE suggest_days (
  country TEXT NOT NULL,
  start TEXT NOT NULL,
  day INTEGER NOT NULL,
  list TEXT NOT NULL,
  PRIMARY KEY (country, start, day)
) WITHOUT ROWID;

-- The last list of each start becomes the list of its (UTC) day.
INSERT INTO suggest_days (country, start, day, list)
  SELECT country, start, at / 86400, list FROM suggestions WHERE true
  ON CONFLICT DO NOTHING;
