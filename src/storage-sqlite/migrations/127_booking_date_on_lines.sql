-- 127: each line carries its booking's date, so that one relation's lines
-- of a span of days can be read as one range of an index (the booking
-- checks read them at every booking that names a relation; through the
-- bookings they had to look each line's date up). The schema keeps the
-- copy right whoever writes: a line written without it, or with another,
-- gets its booking's date, and a booking's new date goes to its lines.
-- The index that reads it comes with 128.
ALTER TABLE transaction_lines ADD COLUMN booking_date TEXT;
UPDATE transaction_lines SET booking_date = (SELECT t.date FROM transactions t WHERE t.company_id = transaction_lines.company_id AND t.id = transaction_lines.transaction_id);
CREATE TRIGGER IF NOT EXISTS transaction_lines_booking_date_on_insert AFTER INSERT ON transaction_lines
WHEN NEW.booking_date IS NOT (SELECT t.date FROM transactions t WHERE t.company_id = NEW.company_id AND t.id = NEW.transaction_id)
BEGIN
  UPDATE transaction_lines SET booking_date = (SELECT t.date FROM transactions t WHERE t.company_id = NEW.company_id AND t.id = NEW.transaction_id) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER IF NOT EXISTS transaction_lines_booking_date_on_update AFTER UPDATE OF company_id, transaction_id, booking_date ON transaction_lines
WHEN NEW.booking_date IS NOT (SELECT t.date FROM transactions t WHERE t.company_id = NEW.company_id AND t.id = NEW.transaction_id)
BEGIN
  UPDATE transaction_lines SET booking_date = (SELECT t.date FROM transactions t WHERE t.company_id = NEW.company_id AND t.id = NEW.transaction_id) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER IF NOT EXISTS transactions_date_to_lines AFTER UPDATE OF date ON transactions
WHEN NEW.date IS NOT OLD.date
BEGIN
  UPDATE transaction_lines SET booking_date = NEW.date WHERE company_id = NEW.company_id AND transaction_id = NEW.id;
END;
