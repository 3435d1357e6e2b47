-- 021: the rate and base amounts frozen when a booking is posted
ALTER TABLE transactions ADD COLUMN exchange_rate TEXT;
ALTER TABLE transaction_lines ADD COLUMN base_amount TEXT;
