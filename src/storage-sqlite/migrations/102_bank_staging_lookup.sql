-- 102: the staged line a bank booking settles, found by its date, side and
-- description without reading the whole staging table
CREATE INDEX IF NOT EXISTS idx_bank_staging_lookup ON bank_staging_lines (company_id, statement_date, debit_credit, description);
