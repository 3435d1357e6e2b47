-- 031: company-reference triggers of the annual-report, key, mailbox, margin and OCR tables
CREATE TRIGGER IF NOT EXISTS trg_annual_report_sections_company_fk
BEFORE INSERT ON annual_report_sections
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_annual_report_section_accounts_company_fk
BEFORE INSERT ON annual_report_section_accounts
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_annual_report_texts_company_fk
BEFORE INSERT ON annual_report_texts
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_api_keys_company_fk
BEFORE INSERT ON api_keys
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_fixed_assets_company_fk
BEFORE INSERT ON fixed_assets
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_mailbox_messages_company_fk
BEFORE INSERT ON mailbox_messages
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_margin_goods_company_fk
BEFORE INSERT ON margin_goods
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_margin_period_totals_company_fk
BEFORE INSERT ON margin_period_totals
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_ocr_supplier_rules_company_fk
BEFORE INSERT ON ocr_supplier_rules
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_partner_profit_shares_company_fk
BEFORE INSERT ON partner_profit_shares
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_relation_bank_accounts_company_fk
BEFORE INSERT ON relation_bank_accounts
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_stakeholders_company_fk
BEFORE INSERT ON stakeholders
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;
