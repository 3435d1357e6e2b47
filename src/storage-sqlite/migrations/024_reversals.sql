-- 024: a reversing booking names the booking it reverses
ALTER TABLE transactions ADD COLUMN reverses_id INTEGER;
CREATE INDEX IF NOT EXISTS idx_transactions_reverses ON transactions (company_id, reverses_id) WHERE reverses_id IS NOT NULL;
