-- 035: imported bank lines waiting to be booked
CREATE TABLE IF NOT EXISTS bank_staging_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id TEXT NOT NULL,
    imported_at TEXT NOT NULL DEFAULT (datetime('now')),
    statement_date TEXT NOT NULL,
    amount TEXT NOT NULL,
    debit_credit TEXT NOT NULL CHECK (debit_credit IN ('Debit', 'Credit')),
    description TEXT NOT NULL DEFAULT '',
    counterparty_name TEXT,
    counterparty_iban TEXT,
    bank_account_iban TEXT,
    suggested_account_id TEXT,
    suggested_relation_id TEXT,
    suggested_invoice_ref TEXT,
    status TEXT NOT NULL DEFAULT 'unbooked' CHECK (status IN ('unbooked', 'booked', 'dismissed')),
    booked_transaction_id INTEGER,
    booked_at TEXT,
    dedup_hash TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_bank_staging_company_status ON bank_staging_lines (company_id, status);
CREATE UNIQUE INDEX IF NOT EXISTS idx_bank_staging_dedup ON bank_staging_lines (company_id, dedup_hash);
CREATE TRIGGER IF NOT EXISTS trg_bank_staging_lines_company_fk
BEFORE INSERT ON bank_staging_lines
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;
