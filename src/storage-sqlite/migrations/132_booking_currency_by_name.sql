-- 132: every booking names the currency it was booked in. Earlier builds
-- stored every booking of the base currency under "EUR" (or, written by
-- hand, under no name), whatever the base was; such a row is a booking of
-- its company's base as it stands now (its own setting base_currency, else
-- the installation's, else EUR), as those builds read it, and takes that
-- name, so that a later change of a base renames nothing. A row converted
-- when it was booked (an exchange rate, or a line's base amount) is left as
-- it is: it names its own currency.
-- run once as a whole
UPDATE transactions SET currency = COALESCE((SELECT NULLIF(value, '') FROM settings WHERE company_id = transactions.company_id AND key = 'base_currency'), (SELECT NULLIF(value, '') FROM settings WHERE company_id = 'default' AND key = 'base_currency'), 'EUR') WHERE (currency IS NULL OR currency IN ('', 'EUR')) AND COALESCE(exchange_rate, '') = '' AND COALESCE((SELECT NULLIF(value, '') FROM settings WHERE company_id = transactions.company_id AND key = 'base_currency'), (SELECT NULLIF(value, '') FROM settings WHERE company_id = 'default' AND key = 'base_currency'), 'EUR') IS NOT COALESCE(currency, '') AND NOT EXISTS (SELECT 1 FROM transaction_lines l WHERE l.company_id = transactions.company_id AND l.transaction_id = transactions.id AND l.base_amount IS NOT NULL);
