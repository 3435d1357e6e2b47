-- 056: indexes for the weekly summary and the unposted bookings
CREATE INDEX IF NOT EXISTS idx_mailbox_received ON mailbox_messages (company_id, received_at);
CREATE INDEX IF NOT EXISTS idx_transactions_unposted ON transactions (company_id, fiscal_year) WHERE is_posted = 0;
ANALYZE;
