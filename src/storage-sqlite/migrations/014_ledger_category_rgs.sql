-- 014: report grouping and reference-chart code of ledger accounts
ALTER TABLE ledger_accounts ADD COLUMN category TEXT;
ALTER TABLE ledger_accounts ADD COLUMN rgs_code TEXT;
CREATE INDEX IF NOT EXISTS idx_ledger_category ON ledger_accounts (company_id, category);
