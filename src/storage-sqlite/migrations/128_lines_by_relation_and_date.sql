-- 128: the index of the lines by relation holds the lines that name one,
-- by relation, account, side and booking date, with the columns the
-- booking checks read, so that a relation's lines of an account and side
-- of a span of days are one range of it, read from it alone.
-- The index by booking goes, since the primary key's index already is
-- one. Its name stays taken by an index that holds no line, since the
-- statement that made it runs at every start; this script runs once.
-- run once as a whole
DROP INDEX IF EXISTS idx_transaction_lines_relation;
CREATE INDEX idx_transaction_lines_relation ON transaction_lines (company_id, relation_id, account_id, debit_credit, booking_date, transaction_id, amount) WHERE relation_id IS NOT NULL;
DROP INDEX IF EXISTS idx_tl_transaction;
CREATE INDEX idx_tl_transaction ON transaction_lines (company_id) WHERE 0;
