-- 118: the periods that hold a day are found by their first day (a
-- booking's period by its date, a VAT quarter's periods by its days).
-- Years whose periods ran over more than one calendar month were split
-- here into one period per month, their bookings with them; the split is
-- now made by 123, together with every other row that names a period, so
-- that a year is split whole or not at all.
CREATE INDEX IF NOT EXISTS idx_fiscal_periods_days ON fiscal_periods (company_id, start_date, end_date);
