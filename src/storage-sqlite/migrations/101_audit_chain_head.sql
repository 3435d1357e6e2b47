-- 101: the head of the audit chain (its last chained row), kept beside the
-- table so that removing rows at the end of the chain is found
CREATE TABLE IF NOT EXISTS audit_chain_head (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    last_id INTEGER,
    last_hash TEXT
);

-- Taken once from a chain that existed before this table; later starts find
-- the row and leave it.
INSERT OR IGNORE INTO audit_chain_head (id, last_id, last_hash)
SELECT 1, id, row_hash FROM audit_log WHERE row_hash IS NOT NULL AND row_hash <> '' ORDER BY id DESC LIMIT 1;

INSERT OR IGNORE INTO audit_chain_head (id, last_id, last_hash) VALUES (1, NULL, NULL);

-- Moves with every chained row, in the transaction that adds it.
CREATE TRIGGER IF NOT EXISTS trg_audit_chain_head_follow
AFTER INSERT ON audit_log
WHEN NEW.row_hash IS NOT NULL AND NEW.row_hash <> ''
BEGIN
    INSERT INTO audit_chain_head (id, last_id, last_hash) VALUES (1, NEW.id, NEW.row_hash)
    ON CONFLICT(id) DO UPDATE SET last_id = excluded.last_id, last_hash = excluded.last_hash;
END;

CREATE TRIGGER IF NOT EXISTS trg_audit_chain_head_no_delete
BEFORE DELETE ON audit_chain_head
BEGIN
    SELECT RAISE(ABORT, 'audit_chain_head is kept: deletes zijn niet toegestaan');
END;
