-- 105: the long writes under way (a journal batch, an import, a company
-- copy), each with what its committed transactions stored, so that the next
-- start takes back one cut short by a kill. A write's first transaction
-- makes its row, each of its transactions adds what it stored, and its last
-- transaction, or its undo, deletes the row. The company is named in a
-- column of another name than company_id: the record is the server's own,
-- never a company's data (a company's export, copy or purge leaves it).
CREATE TABLE IF NOT EXISTS unfinished_long_writes (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    company TEXT NOT NULL,
    started_at TEXT NOT NULL,
    run TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS unfinished_long_write_pieces (
    id INTEGER PRIMARY KEY,
    write_id INTEGER NOT NULL REFERENCES unfinished_long_writes (id) ON DELETE CASCADE,
    stored TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_unfinished_long_write_pieces_write ON unfinished_long_write_pieces (write_id, id);
