-- 104: what each audit-file import wrote: per import, the keys that
-- recognise its bookings in a later file (16 bytes each, sorted); per
-- booking, the import that wrote it and its own number in the file.
CREATE TABLE IF NOT EXISTS xaf_imports (
    company_id TEXT NOT NULL,
    import_id TEXT NOT NULL,
    booking_keys BLOB NOT NULL,
    PRIMARY KEY (company_id, import_id)
);
CREATE TABLE IF NOT EXISTS xaf_imported_bookings (
    company_id TEXT NOT NULL,
    transaction_id INTEGER NOT NULL,
    import_id TEXT NOT NULL,
    file_nr TEXT NOT NULL,
    PRIMARY KEY (company_id, transaction_id),
    FOREIGN KEY (company_id, transaction_id) REFERENCES transactions (company_id, id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_xaf_imported_import ON xaf_imported_bookings (company_id, import_id);
