-- 007: currencies, with the shipped list (a deleted one comes back at the next start)
CREATE TABLE IF NOT EXISTS currencies (
    code TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    symbol TEXT NOT NULL DEFAULT '',
    decimals INTEGER NOT NULL DEFAULT 2,
    active INTEGER NOT NULL DEFAULT 1
);

INSERT OR IGNORE INTO currencies (code, name, symbol, decimals, active) VALUES
    ('EUR', 'Euro', '€', 2, 1),
    ('USD', 'US Dollar', '$', 2, 1),
    ('GBP', 'British Pound', '£', 2, 1),
    ('CHF', 'Swiss Franc', 'CHF', 2, 1),
    ('SEK', 'Swedish Krona', 'kr', 2, 1),
    ('DKK', 'Danish Krone', 'kr', 2, 1),
    ('NOK', 'Norwegian Krone', 'kr', 2, 1),
    ('PLN', 'Polish Zloty', 'zł', 2, 1),
    ('CZK', 'Czech Koruna', 'Kč', 2, 1),
    ('JPY', 'Japanese Yen', '¥', 0, 1),
    ('CNY', 'Chinese Yuan', '¥', 2, 1),
    ('CAD', 'Canadian Dollar', 'C$', 2, 1),
    ('AUD', 'Australian Dollar', 'A$', 2, 1),
    ('HUF', 'Hungarian Forint', 'Ft', 0, 1),
    ('RON', 'Romanian Leu', 'lei', 2, 1),
    ('BGN', 'Bulgarian Lev', 'лв', 2, 1),
    ('HRK', 'Croatian Kuna', 'kn', 2, 1),
    ('TRY', 'Turkish Lira', '₺', 2, 1),
    ('BRL', 'Brazilian Real', 'R$', 2, 1),
    ('INR', 'Indian Rupee', '₹', 2, 1);
