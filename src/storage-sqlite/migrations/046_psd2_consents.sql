-- 046: PSD2 consents given to a bank aggregator
CREATE TABLE IF NOT EXISTS psd2_consents (
    id TEXT PRIMARY KEY,
    company_id TEXT NOT NULL,
    integration_id TEXT NOT NULL,
    provider TEXT NOT NULL,
    bank_id TEXT NOT NULL,
    external_consent_id TEXT,
    state TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'active', 'expired', 'revoked', 'failed')),
    expires_at TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    error TEXT
);
-- a table constraint cannot carry a condition, hence a partial unique index
CREATE UNIQUE INDEX IF NOT EXISTS idx_psd2_consents_unique_active ON psd2_consents (company_id, integration_id, bank_id) WHERE status = 'active';
CREATE INDEX IF NOT EXISTS idx_psd2_consents_company ON psd2_consents (company_id, status);
CREATE INDEX IF NOT EXISTS idx_psd2_consents_state ON psd2_consents (state) WHERE status = 'pending';
CREATE INDEX IF NOT EXISTS idx_psd2_consents_expiry ON psd2_consents (expires_at) WHERE status = 'active';
CREATE TRIGGER IF NOT EXISTS trg_psd2_consents_company_fk
BEFORE INSERT ON psd2_consents
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;
