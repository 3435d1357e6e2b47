-- 106: a staged line that pays several open invoices at once keeps the split
-- it was proposed with (a JSON list of invoice_ref and amount, NULL when
-- there is none), so that booking it from the inbox settles those invoices
ALTER TABLE bank_staging_lines ADD COLUMN suggested_splits TEXT;
