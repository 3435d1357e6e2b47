-- 032: reset codes are stored as digests now; no stored code may still work
UPDATE password_reset_tokens SET used = 1 WHERE used = 0;
