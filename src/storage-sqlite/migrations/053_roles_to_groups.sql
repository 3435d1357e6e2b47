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
-- users before groups existed. Its first run here (the role columns are still
-- present) leaves a marker for it; the system groups are seeded after the
-- migrations, so the carry-over itself may only land at the next start. The
-- marker goes once the groups exist, so later starts never put back a user
-- whom an administrator removed from every group.
INSERT OR IGNORE INTO settings (company_id, key, value, description)
SELECT 'default', 'role_group_backfill', 'pending', 'Interne markering: bestaande gebruikers krijgen eenmalig de systeemgroep van hun rol; wordt daarna vanzelf verwijderd.'
WHERE EXISTS (SELECT 1 FROM pragma_table_info('approval_rules') WHERE name = 'approver_role')
  AND EXISTS (SELECT 1 FROM users)
  AND EXISTS (SELECT 1 FROM companies WHERE id = 'default');

INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id)
SELECT uc.company_id, u.id, g.id
FROM users u
JOIN user_companies uc ON uc.user_id = u.id
JOIN groups g ON g.company_id = uc.company_id AND g.is_system = 1 AND g.name = u.role
WHERE u.active = 1
  AND NOT EXISTS (SELECT 1 FROM user_groups ug WHERE ug.company_id = uc.company_id AND ug.user_id = u.id)
  AND EXISTS (SELECT 1 FROM settings s WHERE s.company_id = 'default' AND s.key = 'role_group_backfill');

INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id)
SELECT 'default', u.id, g.id
FROM users u
JOIN groups g ON g.company_id = 'default' AND g.is_system = 1 AND g.name = u.role
WHERE u.active = 1
  AND NOT EXISTS (SELECT 1 FROM user_companies uc WHERE uc.user_id = u.id)
  AND NOT EXISTS (SELECT 1 FROM user_groups ug WHERE ug.user_id = u.id)
  AND EXISTS (SELECT 1 FROM settings s WHERE s.company_id = 'default' AND s.key = 'role_group_backfill');

DELETE FROM settings
WHERE company_id = 'default' AND key = 'role_group_backfill'
  AND EXISTS (SELECT 1 FROM groups WHERE is_system = 1);

-- the old index names required_role and would block its drop
DROP INDEX IF EXISTS idx_approval_requests_pending;
ALTER TABLE approval_rules DROP COLUMN approver_role;
ALTER TABLE approval_requests DROP COLUMN required_role;
CREATE INDEX IF NOT EXISTS idx_approval_requests_pending ON approval_requests (company_id, status, required_group_id) WHERE status = 'pending';
