-- Quorvix data file, schema version 1.
--
-- A day is a whole number of days since 1970-01-01 in the computer's own time
-- zone; a time is a number of Unix seconds. Columns named day, and watched.since,
-- hold days; columns named at, page_at, seen_at, created_at, added_at, saved_at,
-- checked_at, started, finished, sent_at and next_at hold times.
-- An id declared INTEGER PRIMARY KEY is the table's row id. A foreign key
-- without an ON DELETE action refuses the delete of a row still referenced.
-- Lists of App Store ids are BLOBs of unsigned LEB128 numbers one after
-- another, with no header; every other list or record is JSON text.
-- The migration runner sets user_version after each script.

-- Apps and products

CREATE TABLE apps (
  id INTEGER PRIMARY KEY,
  store TEXT NOT NULL CHECK (store IN ('ios','play')),
  key TEXT NOT NULL,
  name TEXT NOT NULL,
  developer TEXT NOT NULL DEFAULT '',
  developer_id TEXT,
  icon TEXT,
  category TEXT,
  seen_at INTEGER NOT NULL,
  UNIQUE (store, key)
);

CREATE TABLE folders (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  position INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE products (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('app','unreleased','idea')),
  name TEXT NOT NULL,
  tagline TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  ios_app INTEGER REFERENCES apps(id),
  play_app INTEGER REFERENCES apps(id),
  folder_id INTEGER REFERENCES folders(id) ON DELETE SET NULL,
  position INTEGER NOT NULL DEFAULT 0,
  paused INTEGER NOT NULL DEFAULT 0,
  colour INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);

CREATE TABLE product_countries (
  product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  country TEXT NOT NULL,
  position INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (product_id, country)
) WITHOUT ROWID;

CREATE TABLE rivals (
  id INTEGER PRIMARY KEY,
  product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  ios_app INTEGER REFERENCES apps(id),
  play_app INTEGER REFERENCES apps(id),
  position INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  UNIQUE (product_id, ios_app)
);

-- Before since, a missing ranks row means "not looked at", not "not in the results".
CREATE TABLE watched (
  app_id INTEGER PRIMARY KEY REFERENCES apps(id),
  since INTEGER NOT NULL
);

-- Keywords

CREATE TABLE keywords (
  id INTEGER PRIMARY KEY,
  text TEXT NOT NULL,
  norm TEXT NOT NULL UNIQUE
);

CREATE TABLE queries (
  id INTEGER PRIMARY KEY,
  keyword_id INTEGER NOT NULL REFERENCES keywords(id),
  country TEXT NOT NULL,
  platform TEXT NOT NULL CHECK (platform IN ('iphone','ipad','mac')),
  UNIQUE (keyword_id, country, platform)
);
CREATE INDEX queries_place ON queries (country, platform);

CREATE TABLE tracked (
  id INTEGER PRIMARY KEY,
  product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  query_id INTEGER NOT NULL REFERENCES queries(id),
  note TEXT NOT NULL DEFAULT '',
  added_at INTEGER NOT NULL,
  added_by TEXT NOT NULL DEFAULT 'you',
  UNIQUE (product_id, query_id)
);
CREATE INDEX tracked_query ON tracked (query_id);

CREATE TABLE tags (
  id INTEGER PRIMARY KEY,
  product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  UNIQUE (product_id, name)
);

CREATE TABLE keyword_tags (
  tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  keyword_id INTEGER NOT NULL REFERENCES keywords(id),
  PRIMARY KEY (tag_id, keyword_id)
) WITHOUT ROWID;
CREATE INDEX keyword_tags_keyword ON keyword_tags (keyword_id);

CREATE TABLE translations (
  keyword_id INTEGER NOT NULL REFERENCES keywords(id),
  lang TEXT NOT NULL,
  text TEXT NOT NULL,
  by TEXT NOT NULL,
  PRIMARY KEY (keyword_id, lang)
) WITHOUT ROWID;

CREATE TABLE popularity (
  country TEXT NOT NULL,
  norm TEXT NOT NULL,
  value INTEGER NOT NULL,
  PRIMARY KEY (country, norm)
) WITHOUT ROWID;
CREATE INDEX popularity_top ON popularity (country, value DESC);

CREATE TABLE popularity_weeks (
  country TEXT PRIMARY KEY,
  week TEXT,
  source TEXT NOT NULL,
  covered INTEGER NOT NULL,
  at INTEGER NOT NULL
);

-- Search observations

CREATE TABLE latest (
  query_id INTEGER PRIMARY KEY REFERENCES queries(id) ON DELETE CASCADE,
  at INTEGER NOT NULL,
  source TEXT NOT NULL DEFAULT 'device',
  total INTEGER NOT NULL,
  apps BLOB NOT NULL,
  top TEXT NOT NULL,
  difficulty INTEGER,
  from_ratings REAL,
  from_names REAL
);

CREATE TABLE checks (
  query_id INTEGER NOT NULL REFERENCES queries(id) ON DELETE CASCADE,
  day INTEGER NOT NULL,
  total INTEGER NOT NULL,
  difficulty INTEGER,
  formula INTEGER NOT NULL,
  top BLOB NOT NULL,
  PRIMARY KEY (query_id, day)
) WITHOUT ROWID;

-- Only real places; for a watched app a checked day without a row means "not in the results".
CREATE TABLE ranks (
  query_id INTEGER NOT NULL REFERENCES queries(id) ON DELETE CASCADE,
  app_id INTEGER NOT NULL REFERENCES apps(id),
  day INTEGER NOT NULL,
  rank INTEGER NOT NULL,
  PRIMARY KEY (query_id, app_id, day)
) WITHOUT ROWID;

CREATE TABLE failures (
  query_id INTEGER PRIMARY KEY REFERENCES queries(id) ON DELETE CASCADE,
  at INTEGER NOT NULL,
  reason TEXT NOT NULL
);

CREATE TABLE suggestions (
  country TEXT NOT NULL,
  start TEXT NOT NULL,
  at INTEGER NOT NULL,
  list TEXT NOT NULL,
  PRIMARY KEY (country, start)
) WITHOUT ROWID;

-- Charts and ratings

CREATE TABLE ratings (
  app_id INTEGER NOT NULL REFERENCES apps(id),
  country TEXT NOT NULL,
  day INTEGER NOT NULL,
  average REAL,
  count INTEGER NOT NULL,
  stars TEXT,
  PRIMARY KEY (app_id, country, day)
) WITHOUT ROWID;

CREATE TABLE charts (
  country TEXT NOT NULL,
  kind TEXT NOT NULL,
  category TEXT NOT NULL,
  at INTEGER NOT NULL,
  apps TEXT NOT NULL,
  median INTEGER,
  PRIMARY KEY (country, kind, category)
) WITHOUT ROWID;

CREATE TABLE chart_checks (
  country TEXT NOT NULL,
  kind TEXT NOT NULL,
  category TEXT NOT NULL,
  day INTEGER NOT NULL,
  PRIMARY KEY (country, kind, category, day)
) WITHOUT ROWID;

CREATE TABLE chart_ranks (
  app_id INTEGER NOT NULL REFERENCES apps(id),
  country TEXT NOT NULL,
  kind TEXT NOT NULL,
  category TEXT NOT NULL,
  day INTEGER NOT NULL,
  rank INTEGER NOT NULL,
  PRIMARY KEY (app_id, country, kind, category, day)
) WITHOUT ROWID;

-- Store pages

CREATE TABLE pages (
  app_id INTEGER NOT NULL REFERENCES apps(id),
  country TEXT NOT NULL,
  at INTEGER NOT NULL,
  page_at INTEGER,
  info TEXT NOT NULL,
  similar TEXT,
  PRIMARY KEY (app_id, country)
);

CREATE TABLE page_changes (
  id INTEGER PRIMARY KEY,
  app_id INTEGER NOT NULL REFERENCES apps(id),
  country TEXT NOT NULL,
  at INTEGER NOT NULL,
  day INTEGER NOT NULL,
  what TEXT NOT NULL,
  before TEXT,
  after TEXT
);
CREATE INDEX page_changes_app ON page_changes (app_id, day);

-- Reviews

CREATE TABLE reviews (
  id INTEGER PRIMARY KEY,
  app_id INTEGER NOT NULL REFERENCES apps(id),
  country TEXT NOT NULL,
  key TEXT NOT NULL,
  stars INTEGER NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  version TEXT,
  at INTEGER NOT NULL,
  votes INTEGER NOT NULL DEFAULT 0,
  lang TEXT NOT NULL,
  seen_at INTEGER NOT NULL,
  UNIQUE (app_id, key)
);
CREATE INDEX reviews_at ON reviews (app_id, at DESC);

CREATE TABLE review_topics (
  review_id INTEGER NOT NULL REFERENCES reviews(id) ON DELETE CASCADE,
  topic TEXT NOT NULL,
  PRIMARY KEY (review_id, topic)
) WITHOUT ROWID;
CREATE INDEX review_topics_topic ON review_topics (topic);

CREATE TABLE own_topics (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  words TEXT NOT NULL
);

-- Indexes the review texts without a copy of them; case and diacritics do not count.
CREATE VIRTUAL TABLE review_text USING fts5(
  title, body,
  content='reviews', content_rowid='id',
  tokenize='unicode61 remove_diacritics 2'
);

-- Title and body of a stored review never change, so inserts and deletes keep the index whole.
CREATE TRIGGER reviews_in AFTER INSERT ON reviews BEGIN
  INSERT INTO review_text (rowid, title, body) VALUES (new.id, new.title, new.body);
END;

CREATE TRIGGER reviews_out AFTER DELETE ON reviews BEGIN
  INSERT INTO review_text (review_text, rowid, title, body)
    VALUES ('delete', old.id, old.title, old.body);
END;

-- The user's writing

CREATE TABLE annotations (
  id INTEGER PRIMARY KEY,
  product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  keyword_id INTEGER REFERENCES keywords(id),
  day INTEGER NOT NULL,
  text TEXT NOT NULL,
  by TEXT NOT NULL DEFAULT 'you'
);

CREATE TABLE drafts (
  id INTEGER PRIMARY KEY,
  product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  store TEXT NOT NULL,
  lang TEXT NOT NULL,
  fields TEXT NOT NULL,
  saved_at INTEGER NOT NULL,
  UNIQUE (product_id, store, lang)
);

CREATE TABLE draft_versions (
  id INTEGER PRIMARY KEY,
  product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  store TEXT NOT NULL,
  lang TEXT NOT NULL,
  at INTEGER NOT NULL,
  by TEXT NOT NULL DEFAULT 'you',
  state TEXT NOT NULL DEFAULT 'saved'
    CHECK (state IN ('saved','suggested','used','dismissed')),
  reason TEXT NOT NULL DEFAULT '',
  fields TEXT NOT NULL
);

-- Engine queues and state

CREATE TABLE alert_events (
  id INTEGER PRIMARY KEY,
  key TEXT NOT NULL UNIQUE,
  at INTEGER NOT NULL,
  rule TEXT NOT NULL,
  product_id INTEGER REFERENCES products(id) ON DELETE CASCADE,
  event TEXT NOT NULL,
  channels TEXT NOT NULL DEFAULT '[]',
  sent_at INTEGER
);

CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  started INTEGER NOT NULL,
  finished INTEGER,
  manual INTEGER NOT NULL DEFAULT 0,
  total INTEGER NOT NULL DEFAULT 0,
  done INTEGER NOT NULL DEFAULT 0,
  failed INTEGER NOT NULL DEFAULT 0,
  shared INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE jobs (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  key TEXT NOT NULL UNIQUE,
  source TEXT NOT NULL,
  payload TEXT NOT NULL,
  priority INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'queued' CHECK (state IN ('queued','running')),
  attempts INTEGER NOT NULL DEFAULT 0,
  next_at INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  run_id INTEGER REFERENCES runs(id) ON DELETE SET NULL,
  query_id INTEGER REFERENCES queries(id) ON DELETE CASCADE
);
CREATE INDEX jobs_next ON jobs (source, state, priority, id);
CREATE INDEX jobs_query ON jobs (query_id);

CREATE TABLE outbox (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  payload TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  next_at INTEGER NOT NULL DEFAULT 0,
  idem TEXT NOT NULL UNIQUE
);

CREATE TABLE undo_log (
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  label TEXT NOT NULL,
  by TEXT NOT NULL,
  data TEXT NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID;
