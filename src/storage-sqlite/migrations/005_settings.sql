-- 005: settings per company
CREATE TABLE IF NOT EXISTS settings (
    company_id TEXT NOT NULL,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    description TEXT,
    PRIMARY KEY (company_id, key)
)
