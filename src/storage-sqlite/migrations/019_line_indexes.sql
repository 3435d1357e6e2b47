-- 019: indexes for account, open-item and booking lookups on lines
CREATE INDEX IF NOT EXISTS idx_tl_account_year ON transaction_lines (company_id, account_id);
-- (the relation and invoice index is 103's)
CREATE INDEX IF NOT EXISTS idx_tl_transaction ON transaction_lines (company_id, transaction_id);
ANALYZE;
