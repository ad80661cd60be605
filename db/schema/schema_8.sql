-- Schema version 8: the queries never checked are put in by the writes that make queries, one
-- statement for all of an add's, in place of a trigger that ran once for every row.

DROP TRIGGER IF EXISTS queries_never_checked;
