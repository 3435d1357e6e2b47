-- 109: a booking line stands on an account of its company's chart. Every
-- report sums by the accounts of the chart, so a line on any other account
-- drops out of them and leaves the books unbalanced. The routes check first
-- and answer in their own words; these triggers are the backstop that no
-- write, present or future, steps around. Lines stored before them are left
-- as they are (a trigger does not look back): the start-up integrity report
-- names them.
CREATE TRIGGER IF NOT EXISTS trg_transaction_lines_account_in_chart
BEFORE INSERT ON transaction_lines
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM ledger_accounts WHERE company_id = NEW.company_id AND id = NEW.account_id)
BEGIN
    SELECT RAISE(ABORT, 'account_id is not an account in the chart of its company');
END;

CREATE TRIGGER IF NOT EXISTS trg_transaction_lines_account_in_chart_update
BEFORE UPDATE OF company_id, account_id ON transaction_lines
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM ledger_accounts WHERE company_id = NEW.company_id AND id = NEW.account_id)
BEGIN
    SELECT RAISE(ABORT, 'account_id is not an account in the chart of its company');
END;
