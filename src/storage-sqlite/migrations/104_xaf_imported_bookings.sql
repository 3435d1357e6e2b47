-- 104: the bookings an audit-file import wrote, one row each: the import
-- that wrote it, the key that recognises the same booking in a later file
-- (empty for an opening written from the file's opening-balance section),
-- and the booking's own number in the file.
CREATE TABLE IF NOT EXISTS xaf_imported_bookings (
    company_id TEXT NOT NULL,
    transaction_id INTEGER NOT NULL,
    import_id TEXT NOT NULL,
    booking_key TEXT NOT NULL,
    file_nr TEXT NOT NULL,
    PRIMARY KEY (company_id, transaction_id),
    FOREIGN KEY (company_id, transaction_id) REFERENCES transactions (company_id, id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_xaf_imported_key ON xaf_imported_bookings (company_id, booking_key);
CREATE INDEX IF NOT EXISTS idx_xaf_imported_import ON xaf_imported_bookings (company_id, import_id);
