-- 125: the table of rows set aside, where a database lacks it.
-- Script 123 was changed after a build had run it: a database that ran it
-- as it first was keeps it recorded and never gets the table the later
-- text makes, where the split of a year into months sets aside the rows
-- that meet on one key. Made here as 123 makes it now; a database that has
-- it keeps it as it is.
CREATE TABLE IF NOT EXISTS rows_set_aside (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    set_aside_by TEXT NOT NULL,
    table_name TEXT NOT NULL,
    company_id TEXT NOT NULL,
    reason TEXT NOT NULL,
    row_json TEXT NOT NULL,
    kept_json TEXT,
    set_aside_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_rows_set_aside_company ON rows_set_aside (company_id, table_name);
