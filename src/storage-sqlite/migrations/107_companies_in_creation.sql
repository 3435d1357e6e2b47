-- 107: the companies that a long write (an audit-file import) is creating.
-- Until that write ends the company is closed to every other writer, so
-- that taking the write back after a kill removes nothing anyone else was
-- told was stored. The row is made by the write's first transaction and
-- deleted by its last, or by its undo. Named in a column of another name
-- than company_id, as the record of unfinished writes is: the server's own
-- row, never a company's data.
CREATE TABLE IF NOT EXISTS companies_in_creation (
    company TEXT PRIMARY KEY,
    started_at TEXT NOT NULL
);
