-- 047: analysis dimensions, their values, and the values on booking lines
CREATE TABLE IF NOT EXISTS analysis_dimensions (
    id TEXT NOT NULL,
    company_id TEXT NOT NULL,
    code TEXT NOT NULL,
    name TEXT NOT NULL,
    description TEXT,
    icon TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0,
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, id),
    UNIQUE (company_id, code)
);
CREATE INDEX IF NOT EXISTS idx_analysis_dimensions_company ON analysis_dimensions (company_id, sort_order);

CREATE TABLE IF NOT EXISTS analysis_values (
    id TEXT NOT NULL,
    company_id TEXT NOT NULL,
    dimension_id TEXT NOT NULL,
    code TEXT NOT NULL,
    name TEXT NOT NULL,
    description TEXT,
    parent_id TEXT,
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'archived')),
    start_date TEXT,
    end_date TEXT,
    lead_user_id TEXT,
    budget_amount TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, id),
    UNIQUE (company_id, dimension_id, code),
    FOREIGN KEY (company_id, dimension_id) REFERENCES analysis_dimensions (company_id, id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_analysis_values_dimension ON analysis_values (company_id, dimension_id, status);
CREATE INDEX IF NOT EXISTS idx_analysis_values_parent ON analysis_values (company_id, parent_id) WHERE parent_id IS NOT NULL;

CREATE TABLE IF NOT EXISTS transaction_line_analysis (
    company_id TEXT NOT NULL,
    transaction_id INTEGER NOT NULL,
    line_nr INTEGER NOT NULL,
    dimension_id TEXT NOT NULL,
    value_id TEXT NOT NULL,
    PRIMARY KEY (company_id, transaction_id, line_nr, dimension_id),
    FOREIGN KEY (company_id, transaction_id) REFERENCES transactions (company_id, id) ON DELETE CASCADE,
    FOREIGN KEY (company_id, dimension_id) REFERENCES analysis_dimensions (company_id, id),
    FOREIGN KEY (company_id, value_id) REFERENCES analysis_values (company_id, id)
);
CREATE INDEX IF NOT EXISTS idx_tla_value ON transaction_line_analysis (company_id, value_id);
CREATE INDEX IF NOT EXISTS idx_tla_dimension_value ON transaction_line_analysis (company_id, dimension_id, value_id);

CREATE TRIGGER IF NOT EXISTS trg_analysis_dimensions_company_fk
BEFORE INSERT ON analysis_dimensions
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_analysis_values_company_fk
BEFORE INSERT ON analysis_values
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

CREATE TRIGGER IF NOT EXISTS trg_transaction_line_analysis_company_fk
BEFORE INSERT ON transaction_line_analysis
FOR EACH ROW
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;
