-- 129: the index of the lines by relation holds them by relation, account,
-- side and booking date, with the columns the booking checks read, so that
-- a relation's lines of an account and side of a span of days are one range
-- of it. The index of relation and invoice is back as script 19 made it:
-- the duplicate invoice is sought there. Both are made anew whatever a
-- file's earlier scripts left of them; this script runs once.
-- run once as a whole
DROP INDEX IF EXISTS idx_transaction_lines_relation;
CREATE INDEX idx_transaction_lines_relation ON transaction_lines (company_id, relation_id, account_id, debit_credit, booking_date, transaction_id, amount) WHERE relation_id IS NOT NULL;
DROP INDEX IF EXISTS idx_tl_relation_invoice;
CREATE INDEX idx_tl_relation_invoice ON transaction_lines (company_id, relation_id, invoice_ref) WHERE invoice_ref IS NOT NULL;
