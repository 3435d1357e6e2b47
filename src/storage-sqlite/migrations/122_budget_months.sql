-- 122: a budget for every month of its fiscal year. A year that covers
-- more months than twelve (after its start month changed) has a period,
-- and so a budget month, for each of them; the month is checked against
-- its own year's months where it is written, and here only as a period
-- number (1 to 255). SQLite cannot change a CHECK in place, so the table
-- is made anew with every row, its index and its company trigger.
-- run once as a whole
CREATE TABLE budgets_rebuilt (
    company_id TEXT NOT NULL,
    fiscal_year INTEGER NOT NULL,
    account_id TEXT NOT NULL,
    month INTEGER NOT NULL,
    amount TEXT NOT NULL,
    note TEXT,
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, fiscal_year, account_id, month),
    CHECK (month BETWEEN 1 AND 255)
);
INSERT INTO budgets_rebuilt (company_id, fiscal_year, account_id, month, amount, note, updated_at)
SELECT company_id, fiscal_year, account_id, month, amount, note, updated_at FROM budgets;
DROP TABLE budgets;
ALTER TABLE budgets_rebuilt RENAME TO budgets;
CREATE INDEX idx_budgets_year ON budgets (company_id, fiscal_year);
CREATE TRIGGER trg_budgets_company_fk
BEFORE INSERT ON budgets
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;
