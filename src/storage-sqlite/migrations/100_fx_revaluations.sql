-- 100: the foreign-currency revaluations booked, one per company, fiscal
-- year and period while its booking stands (deleting the booking frees the
-- period again), and the currency of each item line, so that a later
-- revaluation counts the earlier ones in the historical base of an item
CREATE TABLE IF NOT EXISTS fx_revaluations (
    company_id TEXT NOT NULL,
    fiscal_year INTEGER NOT NULL,
    period_number INTEGER NOT NULL,
    transaction_id INTEGER NOT NULL,
    as_of TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, fiscal_year, period_number),
    FOREIGN KEY (company_id, transaction_id) REFERENCES transactions(company_id, id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS fx_revaluation_items (
    company_id TEXT NOT NULL,
    transaction_id INTEGER NOT NULL,
    line_nr INTEGER NOT NULL,
    currency TEXT NOT NULL,
    PRIMARY KEY (company_id, transaction_id, line_nr),
    FOREIGN KEY (company_id, transaction_id) REFERENCES transactions(company_id, id) ON DELETE CASCADE
);

CREATE TRIGGER IF NOT EXISTS trg_fx_revaluations_company_fk
BEFORE INSERT ON fx_revaluations
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_fx_revaluation_items_company_fk
BEFORE INSERT ON fx_revaluation_items
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;
