-- 118: no fiscal period covers more than one calendar month. A year made
-- next to another after the start month changed took the days between
-- into its first (or last) period, several months long; such a year is
-- split into one period per month, numbered from 1 at its first day, and
-- its bookings take the number of the month that holds their date (a date
-- outside the year keeps the month its old period began in). Only years
-- whose periods run on day after day and none of which is closed: a year
-- with a closed period keeps its periods and bookings as they are.
-- The periods that hold a day are found by their first day (a booking's
-- period by its date, a VAT quarter's periods by its days).
CREATE INDEX IF NOT EXISTS idx_fiscal_periods_days ON fiscal_periods (company_id, start_date, end_date);

-- The years to split are marked first by their periods' numbers turned
-- negative, so that every step below finds them, then their bookings are
-- numbered by month, the monthly periods made and the marked rows removed.
-- (The years are chosen alike before and after a row is marked.)
UPDATE fiscal_periods SET period_number = -period_number
WHERE period_number >= 1 AND EXISTS (
  SELECT 1 FROM (
    SELECT p.company_id, p.fiscal_year FROM fiscal_periods p WHERE p.period_number <> 0
    GROUP BY p.company_id, p.fiscal_year
    HAVING SUM(CASE WHEN strftime('%Y-%m', p.start_date) <> strftime('%Y-%m', p.end_date) THEN 1 ELSE 0 END) > 0
       AND SUM(CASE WHEN p.status = 'Closed' THEN 1 ELSE 0 END) = 0
       AND SUM(julianday(p.end_date) - julianday(p.start_date) + 1) =
           julianday(MAX(p.end_date)) - julianday(MIN(p.start_date)) + 1
  ) y WHERE y.company_id = fiscal_periods.company_id AND y.fiscal_year = fiscal_periods.fiscal_year);

UPDATE transactions SET period_number = COALESCE((
  SELECT CASE
    WHEN transactions.date BETWEEN b.first_day AND b.last_day THEN
      (CAST(strftime('%Y', transactions.date) AS INTEGER) - CAST(strftime('%Y', b.first_day) AS INTEGER)) * 12 +
      CAST(strftime('%m', transactions.date) AS INTEGER) - CAST(strftime('%m', b.first_day) AS INTEGER) + 1
    ELSE
      (SELECT (CAST(strftime('%Y', o.start_date) AS INTEGER) - CAST(strftime('%Y', b.first_day) AS INTEGER)) * 12 +
              CAST(strftime('%m', o.start_date) AS INTEGER) - CAST(strftime('%m', b.first_day) AS INTEGER) + 1
       FROM fiscal_periods o WHERE o.company_id = transactions.company_id
         AND o.fiscal_year = transactions.fiscal_year AND o.period_number = -transactions.period_number)
  END
  FROM (SELECT MIN(p.start_date) AS first_day, MAX(p.end_date) AS last_day FROM fiscal_periods p
        WHERE p.company_id = transactions.company_id AND p.fiscal_year = transactions.fiscal_year
          AND p.period_number < 0) b
  WHERE b.first_day IS NOT NULL), period_number)
WHERE period_number >= 1 AND EXISTS (
  SELECT 1 FROM fiscal_periods p WHERE p.company_id = transactions.company_id
    AND p.fiscal_year = transactions.fiscal_year AND p.period_number < 0);

INSERT OR IGNORE INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date)
WITH RECURSIVE bounds AS (
  SELECT company_id, fiscal_year, MIN(start_date) AS first_day, MAX(end_date) AS last_day
  FROM fiscal_periods WHERE period_number < 0 GROUP BY company_id, fiscal_year
), months (company_id, fiscal_year, n, first_day, last_day) AS (
  SELECT company_id, fiscal_year, 1, first_day, last_day FROM bounds
  UNION ALL
  SELECT company_id, fiscal_year, n + 1, date(first_day, 'start of month', '+1 month'), last_day FROM months
  WHERE date(first_day, 'start of month', '+1 month') <= last_day AND n < 255
)
SELECT company_id, fiscal_year, n, 'Periode ' || n, first_day,
       MIN(date(first_day, 'start of month', '+1 month', '-1 day'), last_day)
FROM months;

DELETE FROM fiscal_periods WHERE period_number < 0;
