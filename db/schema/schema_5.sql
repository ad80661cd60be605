-- Schema version 5: how soon the App Store suggests a keyword while it is typed.

-- letters: the fewest letters that bring the keyword into the suggestions, NULL
-- when it is not suggested even typed whole; place: its place among them.
CREATE TABLE reach (
  country TEXT NOT NULL,
  norm TEXT NOT NULL,
  day INTEGER NOT NULL,
  letters INTEGER,
  place INTEGER,
  PRIMARY KEY (country, norm, day)
) WITHOUT ROWID;
