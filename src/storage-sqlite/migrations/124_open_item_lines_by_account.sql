-- 124: the open items of every relation in order are read account by
-- account: each account's invoice lines from an index of their own in
-- relation and invoice order, and the lines of a relation without an
-- invoice from another, each with every column summed and the first day,
-- so that neither the other accounts' lines nor the table are read.
CREATE INDEX IF NOT EXISTS idx_tl_open_items_by_account ON transaction_lines (company_id, account_id, relation_id, invoice_ref, debit_credit, amount, base_amount, transaction_id, effective_date) WHERE invoice_ref > '';
CREATE INDEX IF NOT EXISTS idx_tl_relation_lines_without_invoice ON transaction_lines (company_id, account_id, relation_id, transaction_id, debit_credit, amount, base_amount, effective_date, invoice_ref) WHERE relation_id IS NOT NULL AND (invoice_ref IS NULL OR invoice_ref = '');
