-- 037: up to when a user has seen the recap of a company
CREATE TABLE IF NOT EXISTS user_recap_state (
    user_id TEXT NOT NULL,
    company_id TEXT NOT NULL,
    last_seen_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (user_id, company_id)
);
CREATE TRIGGER IF NOT EXISTS trg_user_recap_state_company_fk
BEFORE INSERT ON user_recap_state
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;
