-- 020: the user's locale for dates, numbers and amounts
ALTER TABLE users ADD COLUMN locale TEXT NOT NULL DEFAULT 'nl-NL';
