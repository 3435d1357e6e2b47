-- 133: which bookings stored before script 130 a plan placed. Script 130
-- gave them all 0, "named", so that a making no longer moved them; the
-- build before moved every booking of a year not yet made into the period
-- that holds its date once that year was made. A booking stored before 130
-- reads 1, placed by a plan, where a plan can have chosen its period:
-- - no stored period is the one it lies in (one that is follows no plan),
--   and no stored period holds its date (a stored period would have taken
--   a booking dated by the plan, and a making would have moved it there);
-- - its period, counted back from the month of its date, makes a year that
--   begins in the calendar year of its number, in a month the company's
--   years begin in: its start month (its setting, else the installation's,
--   read as the server reads it, 1 to 12), or the month a stored year of it
--   begins in or ends before (a plan lays a year out from its start month,
--   or on from or back from a stored year).
-- Any other booking its writer named, and it keeps its period. Where the
-- store cannot tell (a period named exactly where a plan of one of those
-- months would have put it), the booking reads as placed, as the build
-- before did with it at the making of its year.
-- run once as a whole
UPDATE transactions SET period_placed = 1
WHERE period_placed = 0 AND period_number >= 1
  AND created_at < COALESCE((SELECT applied_at FROM schema_migrations WHERE number = 130), '9999-12-31 23:59:59')
  AND NOT EXISTS (SELECT 1 FROM fiscal_periods p WHERE p.company_id = transactions.company_id
                  AND p.fiscal_year = transactions.fiscal_year AND p.period_number = transactions.period_number)
  AND NOT EXISTS (SELECT 1 FROM fiscal_periods p WHERE p.company_id = transactions.company_id
                  AND p.period_number >= 1 AND p.start_date <= transactions.date AND p.end_date >= transactions.date)
  AND CAST(substr(date, 1, 4) AS INTEGER) * 12 + CAST(substr(date, 6, 2) AS INTEGER) - period_number
      BETWEEN fiscal_year * 12 AND fiscal_year * 12 + 11
  AND (CAST(substr(date, 1, 4) AS INTEGER) * 12 + CAST(substr(date, 6, 2) AS INTEGER) - period_number) % 12 + 1 IN (
      SELECT max(1, min(12, CAST(COALESCE((SELECT value FROM settings s WHERE s.company_id = transactions.company_id
                                                  AND s.key = 'fiscal_year_start_month'),
                                                 (SELECT value FROM settings s WHERE s.company_id = 'default'
                                                  AND s.key = 'fiscal_year_start_month'), '1') AS INTEGER)))
      UNION SELECT CAST(strftime('%m', MIN(p.start_date)) AS INTEGER) FROM fiscal_periods p
            WHERE p.company_id = transactions.company_id AND p.period_number >= 1 GROUP BY p.fiscal_year
      UNION SELECT CAST(strftime('%m', date(MAX(p.end_date), '+1 day')) AS INTEGER) FROM fiscal_periods p
            WHERE p.company_id = transactions.company_id AND p.period_number >= 1 GROUP BY p.fiscal_year);
