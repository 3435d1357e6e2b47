-- 016: account suggestion and exclusion rules, with the shipped global defaults
CREATE TABLE IF NOT EXISTS account_suggestion_rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scope TEXT NOT NULL DEFAULT 'global' CHECK (scope IN ('global', 'company')),
    company_id TEXT,
    prefix TEXT NOT NULL,
    account_type TEXT NOT NULL DEFAULT 'any' CHECK (account_type IN ('Balance', 'ProfitLoss', 'any')),
    section_label TEXT NOT NULL,
    priority INTEGER NOT NULL DEFAULT 0,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_suggestion_rules_scope ON account_suggestion_rules (scope, company_id, prefix);
CREATE INDEX IF NOT EXISTS idx_suggestion_rules_lookup ON account_suggestion_rules (account_type, prefix, priority);

CREATE TABLE IF NOT EXISTS account_exclusion_rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scope TEXT NOT NULL DEFAULT 'global' CHECK (scope IN ('global', 'company')),
    company_id TEXT,
    match_type TEXT NOT NULL CHECK (match_type IN ('prefix', 'keyword')),
    pattern TEXT NOT NULL,
    target_scope TEXT NOT NULL DEFAULT 'pl_all' CHECK (target_scope IN ('pl_all', 'balance_all', 'all')),
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_exclusion_rules_scope ON account_exclusion_rules (scope, company_id);

-- Each default goes in only while no global rule with the same content exists,
-- so a restart adds no second copy and a deleted default comes back.
INSERT INTO account_suggestion_rules (scope, company_id, prefix, account_type, section_label, priority, notes)
SELECT 'global', NULL, d.prefix, d.account_type, d.section_label, d.priority, d.notes
FROM (
    SELECT '00' AS prefix, 'Balance' AS account_type, 'Materiele vaste activa' AS section_label, 100 AS priority, 'Vaste activa (inventaris, apparatuur, etc.)' AS notes
    UNION ALL SELECT '06', 'Balance', 'Eigen vermogen', 100, 'Kapitaalrekeningen'
    UNION ALL SELECT '07', 'Balance', 'Voorzieningen', 100, 'Voorzieningen'
    UNION ALL SELECT '08', 'Balance', 'Langlopende schulden', 100, 'Langlopende schulden'
    UNION ALL SELECT '10', 'Balance', 'Liquide middelen', 100, 'Kas'
    UNION ALL SELECT '11', 'Balance', 'Liquide middelen', 100, 'Bank'
    UNION ALL SELECT '12', 'Balance', 'Overlopende activa', 100, 'Overlopende activa / transitorisch'
    UNION ALL SELECT '13', 'Balance', 'Handelsdebiteuren', 100, 'Debiteuren'
    UNION ALL SELECT '14', 'Balance', 'Voorraden', 100, 'Voorraden'
    UNION ALL SELECT '15', 'Balance', 'Te vorderen Omzetbelasting', 100, 'OB-rekeningen'
    UNION ALL SELECT '16', 'Balance', 'Handelscrediteuren', 100, 'Crediteuren'
    UNION ALL SELECT '17', 'Balance', 'Overige schulden en overlopende passiva', 100, 'Kortlopende schulden'
    UNION ALL SELECT '18', 'Balance', 'Overige schulden en overlopende passiva', 100, 'Overige kortlopend'
    UNION ALL SELECT '19', 'Balance', 'Overige schulden en overlopende passiva', 100, 'Overige kortlopend'
    UNION ALL SELECT '30', 'Balance', 'Voorraden', 100, 'Voorraad goederen'
    -- profit and loss: classes 4 to 9 of the decimal chart
    UNION ALL SELECT '40', 'ProfitLoss', 'Kostprijs van de omzet', 100, 'Inkoop handelsgoederen'
    UNION ALL SELECT '41', 'ProfitLoss', 'Kostprijs van de omzet', 100, 'Inkoop diensten'
    UNION ALL SELECT '42', 'ProfitLoss', 'Kostprijs van de omzet', 100, 'Inkoop materialen'
    UNION ALL SELECT '50', 'ProfitLoss', 'Kostprijs van de omzet', 100, 'Inkoop (decimaal stelsel)'
    UNION ALL SELECT '51', 'ProfitLoss', 'Kostprijs van de omzet', 100, 'Inkoop'
    UNION ALL SELECT '52', 'ProfitLoss', 'Kostprijs van de omzet', 100, 'Inkoop'
    UNION ALL SELECT '70', 'ProfitLoss', 'Kostprijs van de omzet', 100, 'Inkoopwaarde verkochte goederen'
    UNION ALL SELECT '43', 'ProfitLoss', 'Huisvestingskosten', 100, 'Huur, energie'
    UNION ALL SELECT '44', 'ProfitLoss', 'Administratie- en advieskosten', 100, 'Accountant, advies'
    UNION ALL SELECT '45', 'ProfitLoss', 'Kantoorkosten', 100, 'Kantoor'
    UNION ALL SELECT '46', 'ProfitLoss', 'Vervoerskosten', 100, 'Auto, brandstof'
    UNION ALL SELECT '47', 'ProfitLoss', 'Verkoopkosten', 100, 'Reclame, marketing'
    UNION ALL SELECT '48', 'ProfitLoss', 'Algemene kosten', 100, 'Algemene kosten'
    UNION ALL SELECT '49', 'ProfitLoss', 'Afschrijvingen', 100, 'Afschrijvingen'
    UNION ALL SELECT '80', 'ProfitLoss', 'Netto-omzet', 100, 'Omzet'
    UNION ALL SELECT '90', 'ProfitLoss', 'Financiele baten', 100, 'Rentebaten'
    UNION ALL SELECT '92', 'ProfitLoss', 'Financiele baten', 100, 'Overige baten'
    UNION ALL SELECT '94', 'ProfitLoss', 'Financiele lasten', 100, 'Rentelasten'
    UNION ALL SELECT '95', 'ProfitLoss', 'Financiele lasten', 100, 'Overige lasten'
    UNION ALL SELECT '99', 'ProfitLoss', 'Algemene kosten', 50, 'Fallback voor 99x reeks (lage prioriteit: 999 wordt vaak uitgesloten)'
) AS d
WHERE NOT EXISTS (
    SELECT 1 FROM account_suggestion_rules r
    WHERE r.scope = 'global'
      AND r.prefix = d.prefix
      AND r.account_type = d.account_type
      AND r.section_label = d.section_label
);

INSERT INTO account_exclusion_rules (scope, company_id, match_type, pattern, target_scope, notes)
SELECT 'global', NULL, d.match_type, d.pattern, d.target_scope, d.notes
FROM (
    SELECT 'prefix' AS match_type, '999' AS pattern, 'all' AS target_scope, '99xxx: technische/afsluit-/tussenrekeningen (decimaal stelsel NL)' AS notes
    UNION ALL SELECT 'keyword', 'resultaat huidig', 'pl_all', 'Resultaat huidig boekjaar'
    UNION ALL SELECT 'keyword', 'resultaat vorige', 'pl_all', 'Resultaat vorige boekjaren'
    UNION ALL SELECT 'keyword', 'winst huidig', 'pl_all', 'Winst huidig boekjaar'
    UNION ALL SELECT 'keyword', 'winst vorige', 'pl_all', 'Winst vorige boekjaren'
    UNION ALL SELECT 'keyword', 'verlies huidig', 'pl_all', 'Verlies huidig boekjaar'
    UNION ALL SELECT 'keyword', 'verlies vorige', 'pl_all', 'Verlies vorige boekjaren'
    UNION ALL SELECT 'keyword', 'uitzoeken', 'pl_all', 'Uitzoeken (suspense account)'
) AS d
WHERE NOT EXISTS (
    SELECT 1 FROM account_exclusion_rules r
    WHERE r.scope = 'global'
      AND r.match_type = d.match_type
      AND r.pattern = d.pattern
);
