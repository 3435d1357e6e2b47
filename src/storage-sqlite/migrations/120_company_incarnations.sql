-- 120: each company's incarnation, a number given to its row when it is
-- stored and never given again, not even to a later company of the same id
-- (AUTOINCREMENT never reuses a number). A company purged and made anew
-- under its id is another incarnation, so that an undo of a long write
-- that began in the first (after a failure, or at the next start after a
-- kill) knows that what it stored went with the purge, and leaves the new
-- company's rows alone, whose numbers begin at 1 again. Named in a column
-- of another name than company_id: the installation's own record, which a
-- purge leaves.
CREATE TABLE IF NOT EXISTS company_incarnations (
    incarnation INTEGER PRIMARY KEY AUTOINCREMENT,
    company TEXT NOT NULL UNIQUE
);
CREATE TRIGGER IF NOT EXISTS trg_companies_incarnation
AFTER INSERT ON companies
FOR EACH ROW
BEGIN
    INSERT OR REPLACE INTO company_incarnations (company) VALUES (NEW.id);
END;
INSERT OR IGNORE INTO company_incarnations (company) SELECT id FROM companies;

-- The incarnation of the company a long write acted on, when its record was
-- made; NULL for a record made before this script (taken back as before).
ALTER TABLE unfinished_long_writes ADD COLUMN company_incarnation INTEGER;
