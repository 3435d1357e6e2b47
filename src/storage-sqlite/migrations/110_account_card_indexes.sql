-- 110: an account's card is read from indexes in the order it shows: the
-- bookings of a year in date order, walked until a page of the account's
-- lines is found; and for its count (and the pages deep into a year) the
-- account's lines by booking number, each booking's year and date read from
-- an index alone, within the year's range of booking numbers. The line
-- index by account, booking and line number serves every look-up by
-- account, so the two narrower ones that held the same key go.
CREATE INDEX IF NOT EXISTS idx_transactions_card_order ON transactions (company_id, fiscal_year, is_posted, date, id);
CREATE INDEX IF NOT EXISTS idx_transactions_year_ids ON transactions (company_id, fiscal_year, is_posted, id, date);
CREATE INDEX IF NOT EXISTS idx_transaction_lines_card ON transaction_lines (company_id, account_id, transaction_id, line_nr);
DROP INDEX IF EXISTS idx_transaction_lines_account;
DROP INDEX IF EXISTS idx_tl_account_year;
