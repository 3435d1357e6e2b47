-- 126: the invoice lines are indexed once. The index of 124 by account,
-- relation and invoice holds every column that of 103 held (relation and
-- invoice first), and one relation's invoice lines are read from it by a
-- seek per account of the invoice lines (a few); so the index of 103 goes,
-- and every invoice line booked is written into one such index instead of
-- two. Its name stays taken by an index that holds no line, since 103's
-- statement runs at every start and would build it again over every
-- invoice line; this script runs once.
-- run once as a whole
DROP INDEX IF EXISTS idx_tl_open_items;
CREATE INDEX idx_tl_open_items ON transaction_lines (company_id) WHERE 0;
