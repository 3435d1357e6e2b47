-- 114: every company id this installation has given, and the files of
-- companies whose purge has begun.
--
-- An id the system makes (a scenario's, a restored backup's) is never one
-- given before, to a company that exists or to one deleted since: an old
-- link, a retried delete or an audit row must never reach a newer company.
-- The database itself keeps the record, so that no way of making a company
-- steps around it; ids given before this script are taken from the
-- companies and from the audit trail, which names the deleted ones. Named
-- in a column of another name than company_id: the installation's own
-- record, which a purge leaves.
CREATE TABLE IF NOT EXISTS company_ids_given (
    id TEXT PRIMARY KEY
);
CREATE TRIGGER IF NOT EXISTS trg_companies_id_given
AFTER INSERT ON companies
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM company_ids_given WHERE id = NEW.id)
BEGIN
    INSERT INTO company_ids_given (id) VALUES (NEW.id);
END;
INSERT OR IGNORE INTO company_ids_given (id) SELECT id FROM companies;
INSERT OR IGNORE INTO company_ids_given (id) SELECT DISTINCT company_id FROM audit_log;
INSERT OR IGNORE INTO company_ids_given (id) SELECT DISTINCT entity_id FROM audit_log WHERE entity_type = 'company';

-- The files a company keeps outside the database (its documents in file
-- mode), noted by the transaction that begins its purge, while its rows
-- still name them; the purge removes them before its last transaction,
-- and one cut short by a kill at the next start. `folder` 1: a folder
-- whose files go, and then the folder itself; 0: one file.
CREATE TABLE IF NOT EXISTS company_files_to_remove (
    id INTEGER PRIMARY KEY,
    company TEXT NOT NULL,
    path TEXT NOT NULL,
    folder INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_company_files_to_remove_company ON company_files_to_remove (company, id);
