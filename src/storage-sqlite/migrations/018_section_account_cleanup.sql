-- 018: an account belongs to one section of its company; keep the mapping made last
DELETE FROM annual_report_section_accounts
WHERE rowid NOT IN (
    SELECT MAX(rowid) FROM annual_report_section_accounts GROUP BY company_id, account_id
);
