-- 059: bank match rule patterns read as LIKE patterns or regular expressions
ALTER TABLE bank_match_rules ADD COLUMN match_mode TEXT NOT NULL DEFAULT 'like' CHECK (match_mode IN ('like', 'regex'));
