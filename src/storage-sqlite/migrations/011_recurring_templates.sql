-- 011: schedules of recurring booking templates
ALTER TABLE booking_templates ADD COLUMN next_run_date TEXT;
ALTER TABLE booking_templates ADD COLUMN last_run_date TEXT;
ALTER TABLE booking_templates ADD COLUMN recurring_day INTEGER DEFAULT 1;
