-- 053: approvers and members by group instead of by legacy role name
UPDATE approval_rules
SET approver_group_id = (
    SELECT g.id FROM groups g
    WHERE g.company_id = approval_rules.company_id
      AND g.is_system = 1
      AND g.name = approval_rules.approver_role
)
WHERE (approver_group_id IS NULL OR approver_group_id = '')
  AND approver_role IS NOT NULL AND approver_role <> '';

UPDATE approval_requests
SET required_group_id = (
    SELECT g.id FROM groups g
    WHERE g.company_id = approval_requests.company_id
      AND g.is_system = 1
      AND g.name = approval_requests.required_role
)
WHERE (required_group_id IS NULL OR required_group_id = '')
  AND required_role IS NOT NULL AND required_role <> '';

-- The membership carry-over is owed once, and only to a database that had
-- users before groups existed. This script's run (the role columns are still
-- present) leaves a marker for it; the system groups are seeded after the
-- migrations, so the carry-over itself comes after the seeds, while the
-- marker is there, and removes it.
INSERT OR IGNORE INTO settings (company_id, key, value, description)
SELECT 'default', 'role_group_backfill', 'pending', 'Interne markering: bestaande gebruikers krijgen eenmalig de systeemgroep van hun rol; wordt daarna vanzelf verwijderd.'
WHERE EXISTS (SELECT 1 FROM pragma_table_info('approval_rules') WHERE name = 'approver_role')
  AND EXISTS (SELECT 1 FROM users)
  AND EXISTS (SELECT 1 FROM companies WHERE id = 'default');

-- the old index names required_role and would block its drop
DROP INDEX IF EXISTS idx_approval_requests_pending;
ALTER TABLE approval_rules DROP COLUMN approver_role;
ALTER TABLE approval_requests DROP COLUMN required_role;
CREATE INDEX IF NOT EXISTS idx_approval_requests_pending ON approval_requests (company_id, status, required_group_id) WHERE status = 'pending';
