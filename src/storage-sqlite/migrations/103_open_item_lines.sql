-- 103: a relation's invoice lines with everything the bank upload sums of
-- them, read from the index alone (019's index on the leading columns needs
-- a table read per line). Its condition is the upload's own, so that other
-- queries keep the plans they had.
CREATE INDEX IF NOT EXISTS idx_tl_open_items ON transaction_lines (company_id, relation_id, invoice_ref, account_id, debit_credit, amount, base_amount, transaction_id) WHERE invoice_ref > '';
