-- 130: which bookings a plan placed. A booking whose writer named its
-- fiscal year and period keeps them; one booked by its date alone into a
-- year not yet made got the period the plan of that moment gave it, and
-- follows the plan when its year is made. 1 marks the second kind. Rows
-- stored before this script read 0: nothing says a plan chose their
-- period, so a making leaves them where they stand.
ALTER TABLE transactions ADD COLUMN period_placed INTEGER NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS idx_transactions_placed_by_date ON transactions (company_id, date) WHERE period_placed = 1;
