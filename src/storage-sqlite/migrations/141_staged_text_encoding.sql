-- 141: a staged line keeps the encoding its description was read from
-- ('UTF-8' or 'windows-1252'; NULL where the build that staged it did not
-- say), so that a later build reading the same bytes otherwise still knows
-- the line by the bytes its text came from
ALTER TABLE bank_staging_lines ADD COLUMN text_encoding TEXT;
