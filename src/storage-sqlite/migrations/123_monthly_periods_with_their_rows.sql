-- 123: no fiscal period covers more than one calendar month, and every row
-- that names a period names the one that holds the days it was made for.
-- run once as a whole
--
-- A year made next to another after the start month changed took the days
-- between into its first (or last) period, several months long; such a
-- year is split into one period per month, numbered from 1 at its first
-- day. With its periods move, in this one step, whatever names them:
-- - bookings take the number of the month that holds their date (a date
--   outside the year keeps the month its old period began in);
-- - budgets, which name a period by its number only, the month their old
--   period began in;
-- - revaluations the period of their booking;
-- - VAT returns of a month or quarter are keyed by the calendar month or
--   quarter they name: a return filed for an old period (or three) whose
--   days are exactly one calendar month (or quarter) is keyed by it; one
--   whose days are not (a month return of the long period) is left as it
--   was, as is one whose key another return of the company already holds.
-- No row is dropped or overwritten: where two rows meet on one key, the one
-- that named a stored period of the old year keeps it and the other is set
-- aside, whole and readable, in rows_set_aside (its table, company, why,
-- the row as JSON and the row that kept the key). The script runs once as
-- a whole in one transaction with its record, so a start killed half-way
-- leaves nothing of it, and the next start runs it whole.
-- Only years whose periods run on day after day and none of which is
-- closed: a year with a closed period keeps its periods and rows as they
-- are. The years to split are marked first by their periods' numbers
-- turned negative, so that every step below finds them.
CREATE TABLE IF NOT EXISTS rows_set_aside (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    set_aside_by TEXT NOT NULL,
    table_name TEXT NOT NULL,
    company_id TEXT NOT NULL,
    reason TEXT NOT NULL,
    row_json TEXT NOT NULL,
    kept_json TEXT,
    set_aside_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_rows_set_aside_company ON rows_set_aside (company_id, table_name);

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

-- Each old period of a marked year: its days and the number of the month
-- it began in.
CREATE TEMP TABLE split_periods AS
SELECT p.company_id, p.fiscal_year, -p.period_number AS old_number, p.start_date, p.end_date,
       (CAST(strftime('%Y', p.start_date) AS INTEGER) - CAST(strftime('%Y', b.first_day) AS INTEGER)) * 12 +
       CAST(strftime('%m', p.start_date) AS INTEGER) - CAST(strftime('%m', b.first_day) AS INTEGER) + 1 AS new_number
FROM fiscal_periods p
JOIN (SELECT company_id, fiscal_year, MIN(start_date) AS first_day FROM fiscal_periods
      WHERE period_number < 0 GROUP BY company_id, fiscal_year) b
  ON b.company_id = p.company_id AND b.fiscal_year = p.fiscal_year
WHERE p.period_number < 0;

UPDATE transactions SET period_number = COALESCE((
  SELECT CASE
    WHEN transactions.date BETWEEN b.first_day AND b.last_day THEN
      (CAST(strftime('%Y', transactions.date) AS INTEGER) - CAST(strftime('%Y', b.first_day) AS INTEGER)) * 12 +
      CAST(strftime('%m', transactions.date) AS INTEGER) - CAST(strftime('%m', b.first_day) AS INTEGER) + 1
    ELSE
      (SELECT o.new_number FROM split_periods o WHERE o.company_id = transactions.company_id
         AND o.fiscal_year = transactions.fiscal_year AND o.old_number = transactions.period_number)
  END
  FROM (SELECT MIN(p.start_date) AS first_day, MAX(p.end_date) AS last_day FROM fiscal_periods p
        WHERE p.company_id = transactions.company_id AND p.fiscal_year = transactions.fiscal_year
          AND p.period_number < 0) b
  WHERE b.first_day IS NOT NULL), period_number)
WHERE period_number >= 1 AND EXISTS (
  SELECT 1 FROM split_periods p WHERE p.company_id = transactions.company_id
    AND p.fiscal_year = transactions.fiscal_year);

-- Rows keyed by a period are moved through a copy, so that no key is
-- taken twice on the way. Budgets are read without their indexes: a year
-- is rarely split, and a statement planned on an index of budgets would
-- have the start's statistics taken anew over the whole table. A budget
-- that stays (its number named no period of the old year, as a copy from a
-- year of twelve periods leaves in a shorter one) gives way where a moved
-- budget lands on its month; of two moved budgets meeting on one month the
-- one of the earlier old period keeps it.
CREATE TEMP TABLE split_budgets AS
SELECT b.company_id, b.fiscal_year, b.account_id, b.month AS old_month, s.new_number AS month, b.amount, b.note,
       b.updated_at,
       ROW_NUMBER() OVER (PARTITION BY b.company_id, b.fiscal_year, b.account_id, s.new_number
                          ORDER BY s.start_date, b.month) AS place
FROM budgets AS b NOT INDEXED JOIN split_periods s
  ON s.company_id = b.company_id AND s.fiscal_year = b.fiscal_year AND s.old_number = b.month;
INSERT INTO rows_set_aside (set_aside_by, table_name, company_id, reason, row_json, kept_json)
SELECT '123_monthly_periods_with_their_rows.sql', 'budgets', b.company_id,
       'its month named no period of the year before the year was split into months; a budget of one of its periods was moved onto that month',
       json_object('company_id', b.company_id, 'fiscal_year', b.fiscal_year, 'account_id', b.account_id,
                   'month', b.month, 'amount', b.amount, 'note', b.note, 'updated_at', b.updated_at),
       json_object('company_id', m.company_id, 'fiscal_year', m.fiscal_year, 'account_id', m.account_id,
                   'month', m.month, 'old_month', m.old_month, 'amount', m.amount, 'note', m.note,
                   'updated_at', m.updated_at)
FROM budgets AS b NOT INDEXED JOIN split_budgets m
  ON m.company_id = b.company_id AND m.fiscal_year = b.fiscal_year AND m.account_id = b.account_id
 AND m.month = b.month AND m.place = 1
WHERE NOT EXISTS (SELECT 1 FROM split_periods s WHERE s.company_id = b.company_id AND s.fiscal_year = b.fiscal_year
                    AND s.old_number = b.month);
INSERT INTO rows_set_aside (set_aside_by, table_name, company_id, reason, row_json, kept_json)
SELECT '123_monthly_periods_with_their_rows.sql', 'budgets', d.company_id,
       'two periods of the year before the year was split into months began in the same month; the budget of the earlier one kept it',
       json_object('company_id', d.company_id, 'fiscal_year', d.fiscal_year, 'account_id', d.account_id,
                   'month', d.old_month, 'new_month', d.month, 'amount', d.amount, 'note', d.note,
                   'updated_at', d.updated_at),
       json_object('company_id', k.company_id, 'fiscal_year', k.fiscal_year, 'account_id', k.account_id,
                   'month', k.month, 'old_month', k.old_month, 'amount', k.amount, 'note', k.note,
                   'updated_at', k.updated_at)
FROM split_budgets d JOIN split_budgets k
  ON k.company_id = d.company_id AND k.fiscal_year = d.fiscal_year AND k.account_id = d.account_id
 AND k.month = d.month AND k.place = 1
WHERE d.place > 1;
DELETE FROM budgets NOT INDEXED WHERE EXISTS (
  SELECT 1 FROM split_periods s WHERE s.company_id = budgets.company_id AND s.fiscal_year = budgets.fiscal_year
    AND s.old_number = budgets.month)
  OR EXISTS (
  SELECT 1 FROM split_budgets m WHERE m.company_id = budgets.company_id AND m.fiscal_year = budgets.fiscal_year
    AND m.account_id = budgets.account_id AND m.month = budgets.month AND m.place = 1);
INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount, note, updated_at)
SELECT company_id, fiscal_year, account_id, month, amount, note, updated_at FROM split_budgets WHERE place = 1;

CREATE TEMP TABLE split_returns AS
SELECT v.id, CAST(strftime('%Y', f.start_date) AS INTEGER) AS fiscal_year,
       CASE v.period_type WHEN 'month' THEN CAST(strftime('%m', f.start_date) AS INTEGER)
            ELSE (CAST(strftime('%m', f.start_date) AS INTEGER) + 2) / 3 END AS period_number
FROM vat_return_status v
JOIN split_periods f ON f.company_id = v.company_id AND f.fiscal_year = v.fiscal_year
 AND f.old_number = CASE v.period_type WHEN 'month' THEN v.period_number ELSE 3 * v.period_number - 2 END
JOIN split_periods l ON l.company_id = v.company_id AND l.fiscal_year = v.fiscal_year
 AND l.old_number = CASE v.period_type WHEN 'month' THEN v.period_number ELSE 3 * v.period_number END
WHERE v.period_type IN ('month', 'quarter')
  AND CAST(strftime('%d', f.start_date) AS INTEGER) = 1
  AND l.end_date = date(f.start_date, CASE v.period_type WHEN 'month' THEN '+1 months' ELSE '+3 months' END, '-1 day')
  AND (v.period_type = 'month' OR CAST(strftime('%m', f.start_date) AS INTEGER) % 3 = 1);
UPDATE vat_return_status SET fiscal_year = -fiscal_year
WHERE id IN (SELECT id FROM split_returns);
UPDATE OR IGNORE vat_return_status SET
  fiscal_year = (SELECT r.fiscal_year FROM split_returns r WHERE r.id = vat_return_status.id),
  period_number = (SELECT r.period_number FROM split_returns r WHERE r.id = vat_return_status.id)
WHERE id IN (SELECT id FROM split_returns);
UPDATE OR IGNORE vat_return_status SET fiscal_year = -fiscal_year
WHERE fiscal_year < 0 AND id IN (SELECT id FROM split_returns);
-- A return that could neither move nor go back (another return took its
-- key meanwhile) is set aside beside the one that holds its key.
INSERT INTO rows_set_aside (set_aside_by, table_name, company_id, reason, row_json, kept_json)
SELECT '123_monthly_periods_with_their_rows.sql', 'vat_return_status', v.company_id,
       'its calendar month or quarter, and the key it was filed under, were both held by other returns of the company',
       json_object('id', v.id, 'company_id', v.company_id, 'fiscal_year', -v.fiscal_year, 'period_type', v.period_type,
                   'period_number', v.period_number, 'filed_at', v.filed_at, 'filed_by', v.filed_by,
                   'reference', v.reference, 'rubrieken_json', v.rubrieken_json),
       (SELECT json_object('id', k.id, 'fiscal_year', k.fiscal_year, 'period_type', k.period_type,
                           'period_number', k.period_number, 'reference', k.reference)
        FROM vat_return_status k WHERE k.company_id = v.company_id AND k.fiscal_year = -v.fiscal_year
          AND k.period_type = v.period_type AND k.period_number = v.period_number)
FROM vat_return_status v WHERE v.fiscal_year < 0 AND v.id IN (SELECT id FROM split_returns);
DELETE FROM vat_return_status WHERE fiscal_year < 0 AND id IN (SELECT id FROM split_returns);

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

-- A revaluation names the period of its booking: booked for a period on
-- its as-of day, it moved with the booking when the booking took the month
-- of its date (here, or in a database split before this script, whose
-- revaluations kept their old numbers). Moved only where the booking lies
-- in its own year, in the stored period that holds its date, and where no
-- other revaluation holds that period.
CREATE TEMP TABLE moved_revaluations AS
SELECT r.company_id, r.fiscal_year, r.period_number AS old_number, t.period_number AS new_number
FROM fx_revaluations r
JOIN transactions t ON t.company_id = r.company_id AND t.id = r.transaction_id
WHERE t.fiscal_year = r.fiscal_year AND t.period_number >= 1 AND t.period_number <> r.period_number
  AND (EXISTS (SELECT 1 FROM split_periods s WHERE s.company_id = r.company_id AND s.fiscal_year = r.fiscal_year)
       OR (t.date = r.as_of
           AND EXISTS (SELECT 1 FROM fiscal_periods p WHERE p.company_id = t.company_id
                         AND p.fiscal_year = t.fiscal_year AND p.period_number = t.period_number
                         AND t.date BETWEEN p.start_date AND p.end_date)));
UPDATE fx_revaluations SET period_number = -period_number WHERE EXISTS (
  SELECT 1 FROM moved_revaluations m WHERE m.company_id = fx_revaluations.company_id
    AND m.fiscal_year = fx_revaluations.fiscal_year AND m.old_number = fx_revaluations.period_number);
UPDATE OR IGNORE fx_revaluations SET period_number = (
  SELECT m.new_number FROM moved_revaluations m WHERE m.company_id = fx_revaluations.company_id
    AND m.fiscal_year = fx_revaluations.fiscal_year AND m.old_number = -fx_revaluations.period_number)
WHERE period_number < 0;
UPDATE OR IGNORE fx_revaluations SET period_number = -period_number WHERE period_number < 0;
INSERT INTO rows_set_aside (set_aside_by, table_name, company_id, reason, row_json, kept_json)
SELECT '123_monthly_periods_with_their_rows.sql', 'fx_revaluations', r.company_id,
       'the period of its booking, and the period it named, were both held by other revaluations',
       json_object('company_id', r.company_id, 'fiscal_year', r.fiscal_year, 'period_number', -r.period_number,
                   'transaction_id', r.transaction_id, 'as_of', r.as_of, 'created_at', r.created_at),
       (SELECT json_object('fiscal_year', k.fiscal_year, 'period_number', k.period_number,
                           'transaction_id', k.transaction_id, 'as_of', k.as_of)
        FROM fx_revaluations k WHERE k.company_id = r.company_id AND k.fiscal_year = r.fiscal_year
          AND k.period_number = -r.period_number)
FROM fx_revaluations r WHERE r.period_number < 0;
DELETE FROM fx_revaluations WHERE period_number < 0;

-- The month totals of the margin scheme are kept per fiscal period: a row
-- of a calendar month (as the totals were kept before) is keyed by the
-- stored period that is that whole month. A month of a calendar year that
-- keeps no periods stays as it is. Any other row is made anew from the
-- goods when its year's totals are next read; it is set aside, as is a row
-- whose new key another row of the company already holds.
CREATE TEMP TABLE margin_months AS
SELECT m.company_id, m.fiscal_year AS year, m.period_number AS month, p.fiscal_year, p.period_number,
       m.total_purchases, m.total_sales, m.margin, m.vat_on_margin,
       ROW_NUMBER() OVER (PARTITION BY m.company_id, p.fiscal_year, p.period_number
                          ORDER BY m.fiscal_year, m.period_number) AS place
FROM margin_period_totals m
JOIN fiscal_periods p ON p.company_id = m.company_id AND p.period_number >= 1
 AND m.period_number BETWEEN 1 AND 12
 AND p.start_date = printf('%04d-%02d-01', m.fiscal_year, m.period_number)
 AND p.end_date = date(p.start_date, '+1 months', '-1 day');
CREATE TEMP TABLE margin_kept AS
SELECT m.company_id, m.fiscal_year, m.period_number FROM margin_period_totals m WHERE
  m.period_number BETWEEN 1 AND 12
  AND NOT EXISTS (SELECT 1 FROM fiscal_periods p WHERE p.company_id = m.company_id
                    AND p.period_number >= 1 AND p.fiscal_year = m.fiscal_year)
  AND NOT EXISTS (SELECT 1 FROM fiscal_periods p WHERE p.company_id = m.company_id
                    AND p.period_number >= 1
                    AND p.start_date <= date(printf('%04d-%02d-01', m.fiscal_year, m.period_number),
                                             '+1 months', '-1 day')
                    AND p.end_date >= printf('%04d-%02d-01', m.fiscal_year, m.period_number));
INSERT INTO rows_set_aside (set_aside_by, table_name, company_id, reason, row_json, kept_json)
SELECT '123_monthly_periods_with_their_rows.sql', 'margin_period_totals', m.company_id,
       CASE WHEN EXISTS (SELECT 1 FROM margin_months n WHERE n.company_id = m.company_id AND n.year = m.fiscal_year
                           AND n.month = m.period_number)
            THEN 'another row of the company was moved onto the stored period of its month'
            ELSE 'its month is no whole stored period; the totals are made anew from the goods when next read' END,
       json_object('company_id', m.company_id, 'fiscal_year', m.fiscal_year, 'period_number', m.period_number,
                   'total_purchases', m.total_purchases, 'total_sales', m.total_sales, 'margin', m.margin,
                   'vat_on_margin', m.vat_on_margin),
       NULL
FROM margin_period_totals m
WHERE NOT EXISTS (SELECT 1 FROM margin_kept k WHERE k.company_id = m.company_id AND k.fiscal_year = m.fiscal_year
                    AND k.period_number = m.period_number)
  AND NOT EXISTS (SELECT 1 FROM margin_months n WHERE n.company_id = m.company_id AND n.year = m.fiscal_year
                    AND n.month = m.period_number AND n.place = 1);
DELETE FROM margin_period_totals WHERE NOT EXISTS (
  SELECT 1 FROM margin_kept k WHERE k.company_id = margin_period_totals.company_id
    AND k.fiscal_year = margin_period_totals.fiscal_year AND k.period_number = margin_period_totals.period_number);
INSERT INTO margin_period_totals (company_id, fiscal_year, period_number, total_purchases, total_sales,
                                  margin, vat_on_margin)
SELECT n.company_id, n.fiscal_year, n.period_number, n.total_purchases, n.total_sales, n.margin, n.vat_on_margin
FROM margin_months n WHERE n.place = 1;

DROP TABLE split_periods;
DROP TABLE split_budgets;
DROP TABLE split_returns;
DROP TABLE moved_revaluations;
DROP TABLE margin_months;
DROP TABLE margin_kept;
