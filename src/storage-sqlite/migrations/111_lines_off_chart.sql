-- 111: the booking lines that stood on an account outside their company's
-- chart when the guard of 109 came in. The guard refuses every such line
-- since, so the search over all lines runs once per database, here, and
-- the start-up report reads only what it found (a line moved onto the
-- chart since, or whose account was added, is no longer named). The rows
-- go with their company's when it is purged.
CREATE TABLE IF NOT EXISTS lines_off_chart (
    company_id TEXT NOT NULL,
    transaction_id INTEGER NOT NULL,
    line_nr INTEGER NOT NULL,
    PRIMARY KEY (company_id, transaction_id, line_nr)
);

INSERT OR IGNORE INTO lines_off_chart (company_id, transaction_id, line_nr)
SELECT tl.company_id, tl.transaction_id, tl.line_nr FROM transaction_lines tl
WHERE NOT EXISTS (SELECT 1 FROM ledger_accounts la WHERE la.company_id = tl.company_id AND la.id = tl.account_id);
