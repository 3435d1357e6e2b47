-- 025: company-reference triggers of the bookkeeping tables (no table has a
-- foreign key to companies, so inserts are checked here)
CREATE TRIGGER IF NOT EXISTS trg_transactions_company_fk
BEFORE INSERT ON transactions
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_transaction_lines_company_fk
BEFORE INSERT ON transaction_lines
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_relations_company_fk
BEFORE INSERT ON relations
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_ledger_accounts_company_fk
BEFORE INSERT ON ledger_accounts
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_journals_company_fk
BEFORE INSERT ON journals
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_fiscal_periods_company_fk
BEFORE INSERT ON fiscal_periods
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_fiscal_years_company_fk
BEFORE INSERT ON fiscal_years
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_vat_codes_company_fk
BEFORE INSERT ON vat_codes
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_booking_templates_company_fk
BEFORE INSERT ON booking_templates
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_budgets_company_fk
BEFORE INSERT ON budgets
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_documents_company_fk
BEFORE INSERT ON documents
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

-- audit rows without a company pass here and meet the column's NOT NULL instead
CREATE TRIGGER IF NOT EXISTS trg_audit_log_company_fk
BEFORE INSERT ON audit_log
FOR EACH ROW
WHEN NEW.company_id IS NOT NULL AND (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;
