-- 026: the accountant's review of a booking
ALTER TABLE transactions ADD COLUMN review_status TEXT NOT NULL DEFAULT 'open' CHECK (review_status IN ('open', 'question', 'approved'));
ALTER TABLE transactions ADD COLUMN review_note TEXT;
ALTER TABLE transactions ADD COLUMN reviewed_at TEXT;
ALTER TABLE transactions ADD COLUMN reviewed_by TEXT;
CREATE INDEX IF NOT EXISTS idx_transactions_review_status ON transactions (company_id, review_status);
