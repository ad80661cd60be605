-- Schema version 7: the queries that were never checked (no answer and no failure recorded),
-- kept by triggers, so that the look at each start for first checks a kill cut short reads
-- only those and not every tracked query.

CREATE TABLE never_checked (
  query_id INTEGER PRIMARY KEY REFERENCES queries(id) ON DELETE CASCADE
);

CREATE TRIGGER queries_never_checked AFTER INSERT ON queries BEGIN
  INSERT INTO never_checked VALUES (NEW.id);
END;
CREATE TRIGGER latest_checked AFTER INSERT ON latest BEGIN
  DELETE FROM never_checked WHERE query_id = NEW.query_id;
END;
CREATE TRIGGER failures_checked AFTER INSERT ON failures BEGIN
  DELETE FROM never_checked WHERE query_id = NEW.query_id;
END;

INSERT INTO never_checked
  SELECT id FROM queries q
  WHERE NOT EXISTS (SELECT 1 FROM latest l WHERE l.query_id = q.id)
    AND NOT EXISTS (SELECT 1 FROM failures f WHERE f.query_id = q.id);
