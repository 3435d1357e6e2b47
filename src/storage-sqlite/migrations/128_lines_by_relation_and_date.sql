-- 128: the index of the lines by relation holds the lines that name one,
-- by relation and booking date, with the columns the booking checks read,
-- so that a relation's lines of a span of days are read from it alone.
-- The index of relation and invoice goes (a duplicate invoice is sought in
-- the index of the invoice lines by account), and so does the index by
-- booking, which the primary key's index already is. Their names stay
-- taken by indexes that hold no line, since the statements that made them
-- run at every start; this script runs once.
-- run once as a whole
DROP INDEX IF EXISTS idx_transaction_lines_relation;
CREATE INDEX idx_transaction_lines_relation ON transaction_lines (company_id, relation_id, booking_date, transaction_id, account_id, debit_credit, amount) WHERE relation_id IS NOT NULL;
DROP INDEX IF EXISTS idx_tl_relation_invoice;
CREATE INDEX idx_tl_relation_invoice ON transaction_lines (company_id) WHERE 0;
DROP INDEX IF EXISTS idx_tl_transaction;
CREATE INDEX idx_tl_transaction ON transaction_lines (company_id) WHERE 0;
