-- 103: a relation's invoice lines with everything the bank upload sums of
-- them, read from the index alone; it replaces 019's index on the leading
-- three columns, which answered the same look-ups only with a table read per line
CREATE INDEX IF NOT EXISTS idx_tl_open_items ON transaction_lines (company_id, relation_id, invoice_ref, account_id, debit_credit, amount, base_amount, transaction_id) WHERE invoice_ref IS NOT NULL;
DROP INDEX IF EXISTS idx_tl_relation_invoice;
