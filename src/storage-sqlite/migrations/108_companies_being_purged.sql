-- 108: the companies whose purge has begun. A purge deletes a company's rows
-- in short transactions; from the one that makes this row on, the company
-- is closed to every request, readers included (they would see part of its
-- books as if it were whole), and a purge cut short by a kill is finished
-- at the next start. The row goes with the company's own, in the purge's
-- last transaction. Named in a column of another name than company_id, as
-- the record of unfinished writes is: the server's own row, never a
-- company's data.
CREATE TABLE IF NOT EXISTS companies_being_purged (
    company TEXT PRIMARY KEY,
    started_at TEXT NOT NULL
);
