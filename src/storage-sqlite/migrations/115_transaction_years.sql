-- 115: the first and the last fiscal year of a company's books, which every
-- reader of a year's start looks up, are one step into an index of the
-- years alone; through the wider indexes the planner may choose to walk
-- every booking of the company.
CREATE INDEX IF NOT EXISTS idx_transactions_fiscal_year ON transactions (company_id, fiscal_year);
