-- 004: bank CSV import profiles (installation-wide)
CREATE TABLE IF NOT EXISTS bank_profiles (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT,
    delimiter TEXT NOT NULL DEFAULT ',',
    has_header INTEGER NOT NULL DEFAULT 1,
    date_column INTEGER NOT NULL DEFAULT 0,
    date_format TEXT NOT NULL DEFAULT '%Y-%m-%d',
    amount_column INTEGER NOT NULL DEFAULT 1,
    description_column INTEGER NOT NULL DEFAULT 2,
    counterparty_name_column INTEGER,
    counterparty_iban_column INTEGER,
    reference_column INTEGER,
    amount_is_signed INTEGER NOT NULL DEFAULT 1,
    credit_debit_column INTEGER,
    is_builtin INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
)
