// The rows every start writes: companies, settings, bank profiles, the
// permission catalogue and the system groups.
#include <set>

#include "schema_fixture.hpp"

namespace morvinta::schema_test {
namespace {

using access::ALL_PERMISSIONS;
using access::system_group_permissions;

// Makes owning strings from the views, so that the result has the same type as the expected lists
// and EXPECT_EQ can compare the two directly.
std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

TEST(SettingsCatalogue, EightyTwoDistinctKeysWithTheirDefaults) {
  std::set<std::string_view> keys;
  // The set collapses equal keys, so its size counts distinct keys and not table entries.
  for (const auto& s : storage::DEFAULT_SETTINGS) keys.insert(s.key);
  EXPECT_EQ(keys.size(), 82u);
  // Pinning the first and last key ties the test to the order of the table as well as to its
  // content.
  EXPECT_EQ(storage::DEFAULT_SETTINGS.front().key, "debtor_account_pattern");
  EXPECT_EQ(storage::DEFAULT_SETTINGS.back().key, "ui_density");
}

// Two starts on one database tell apart what seeding leaves alone and what it puts back: edited
// rows must survive the second start, while a deleted row must return with its default.
TEST_F(SchemaTest, FixedCompaniesAndSettingsAreSeededOnceAndRefilled) {
  start();
  EXPECT_EQ(column("SELECT id || '=' || name FROM companies ORDER BY id"),
            (std::vector<std::string>{"default=Mijn Administratie", "system=System"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE company_id = 'default'"), 82);
  // Each expected text is value, a bar, then description. An empty value therefore starts with the
  // bar, as for backup_path. In SQLite, || with a NULL operand yields NULL, so a match also shows
  // that neither column is NULL.
  const std::vector<std::pair<std::string, std::string>> samples{
      {"opening_journal", "BEGIN|Journal for opening balance"},
      {"backup_path", "|Backup directory (empty = auto-detect from database path)"},
      {"approval.notify.in_app",
       "true|Toon teller-badge in de sidebar bij openstaande approvals voor de huidige user"},
      {"easy_vat_url",
       "https://www.belastingdienst.nl/wps/wcm/connect/nl/ondernemers/content/inloggen-voor-ondernemers|URL voor de "
       "'Open Belastingdienst'-knop in /eenvoudig-btw.html. Default = de inlog-pagina voor ondernemers "
       "(DigiD/eHerkenning-keuze, leidt naar Mijn Belastingdienst Zakelijk waar de BTW-aangifte wordt ingediend)."},
      {"ui_density",
       "comfortable|UI-dichtheid: 'comfortable' (default, touch-vriendelijke padding) of 'compact' (desktop-modus "
       "met denser tabellen, kleinere fonts en op brede schermen 3-koloms form-rows)."},
  };
  for (const auto& [key, expected] : samples) {
    EXPECT_EQ(text("SELECT value || '|' || description FROM settings WHERE company_id = 'default' AND key = '" + key +
                   "'"),
              expected)
        << key;
  }

  // One edit for each case: a renamed company, a setting with both value and description changed,
  // and a setting that is gone. They must come between the two starts, or the second one would
  // have nothing to preserve or refill.
  exec("UPDATE companies SET name = 'Mijn Bedrijf' WHERE id = 'default'");
  exec("UPDATE settings SET value = '14', description = 'mine' WHERE key = 'backup_keep_count'");
  exec("DELETE FROM settings WHERE key = 'smtp_port'");
  start();
  EXPECT_EQ(text("SELECT name FROM companies WHERE id = 'default'"), "Mijn Bedrijf");
  EXPECT_EQ(text("SELECT value || '|' || description FROM settings WHERE key = 'backup_keep_count'"), "14|mine");
  EXPECT_EQ(text("SELECT value || '|' || description FROM settings WHERE key = 'smtp_port'"),
            "587|SMTP port (587 for TLS, 465 for SSL)");
  // Script 34's insert of mailbox_filter_mode acted once, at the first
  // start, before either company existed (its reader takes "permissive"
  // where the row is missing).
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE company_id = 'default'"), 82);
}

TEST_F(SchemaTest, BuiltInBankProfiles) {
  start();
  // Sorting by rowid instead of id checks the order in which the profiles were inserted.
  EXPECT_EQ(column("SELECT id FROM bank_profiles WHERE is_builtin = 1 ORDER BY rowid"),
            (std::vector<std::string>{"camt053", "ing", "rabo", "abn", "knab", "sns", "asn", "triodos", "bunq",
                                      "regiobank"}));
  // Flattens a profile into one string. hex() makes the delimiter readable, so a tab shows as 09
  // and a semicolon as 3B. COALESCE is needed on the nullable columns, since a single NULL would
  // turn the whole concatenation into NULL. The text ends at "id = " so that the loop can append a
  // quoted id.
  const char* row =
      "SELECT name || '|' || hex(delimiter) || '|' || has_header || '|' || date_column || '|' || date_format || '|' "
      "|| amount_column || '|' || description_column || '|' || COALESCE(counterparty_name_column, 'null') || '|' || "
      "COALESCE(counterparty_iban_column, 'null') || '|' || COALESCE(reference_column, 'null') || '|' || "
      "amount_is_signed || '|' || COALESCE(credit_debit_column, 'null') FROM bank_profiles WHERE id = ";
  // Column number 0 is a real position, distinct from null. In these samples a profile with
  // unsigned amounts names a credit/debit column: ing ends in 0|5, so column 5 gives the
  // direction, whereas abn ends in 1|null because the sign carries it.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"camt053", "CAMT.053 (XML)|2C|1|0|%Y-%m-%d|1|2|null|null|null|1|null"},
      {"ing", "ING Bank|3B|1|0|%Y%m%d|6|8|1|3|null|0|5"},
      {"abn", "ABN AMRO|09|1|0|%Y%m%d|6|7|null|1|null|1|null"},
      {"knab", "KNAB|3B|1|1|%d-%m-%Y|4|9|6|5|14|0|3"},
      {"bunq", "bunq|2C|1|0|%Y-%m-%d|5|1|3|null|null|1|null"},
      {"regiobank", "RegioBank|2C|0|0|%d-%m-%Y|6|15|3|2|null|1|null"},
  };
  // The inner parentheses build a std::string first; without them the expression would add two
  // character pointers, which does not compile.
  for (const auto& [id, expected] : cases) EXPECT_EQ(text(row + ("'" + id + "'")), expected) << id;

  exec("DELETE FROM bank_profiles WHERE id = 'rabo'");
  // OR REPLACE swaps the row under the same id, so this stands for a user's own version of a
  // built-in profile. The next start must restore rabo, bringing nine rows back to ten, without
  // overwriting ing.
  exec("INSERT OR REPLACE INTO bank_profiles (id, name, is_builtin) VALUES ('ing', 'Mijn ING', 0)");
  start();
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_profiles"), 10);
  EXPECT_EQ(text("SELECT name || '|' || is_builtin FROM bank_profiles WHERE id = 'rabo'"), "Rabobank|1");
  EXPECT_EQ(text("SELECT name || '|' || is_builtin FROM bank_profiles WHERE id = 'ing'"), "Mijn ING|0");
}

TEST(SystemGroupPermissions, DefaultGrantsByName) {
  std::vector<std::string> all;
  for (const auto& p : ALL_PERMISSIONS) all.emplace_back(p.key);
  std::vector<std::string> bookkeeper;
  for (const auto& key : all) {
    // rfind with position 0 can match only at the start, so this is a prefix test. Admin keys are
    // dropped except admin.audit, and booking.delete is dropped below, leaving 21 of the 27 keys.
    if (key.rfind("admin.", 0) != 0 || key == "admin.audit") {
      if (key != "booking.delete") bookkeeper.push_back(key);
    }
  }
  // Vectors compare element by element, so the order of the keys counts too. The last two rows
  // show that the lookup is case-sensitive and that an unknown name gives an empty list.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"Admin", all},
      {"Boekhouder", bookkeeper},
      {"Readonly", {"report.view", "report.export"}},
      {"Api",
       {"booking.create", "booking.update", "report.view", "report.export", "relations.manage", "integration.confirm"}},
      {"Klant", {"client.view", "client.upload", "client.tag_private", "report.view", "report.export"}},
      {"admin", {}},
      {"Accountant", {}},
  };
  for (const auto& [name, keys] : cases) EXPECT_EQ(strings(system_group_permissions(name)), keys) << name;
  EXPECT_EQ(all.size(), 27u);
  EXPECT_EQ(bookkeeper.size(), 21u);
}

TEST_F(SchemaTest, PermissionCatalogueAndSystemGroupsAreResetAtEveryStart) {
  start();
  EXPECT_EQ(count("SELECT COUNT(*) FROM permissions"), 27);
  // The LEFT JOIN keeps a group without grants in the result, and counting permission_key gives it
  // 0 because NULLs are not counted. Each row reads company:name:is_system:grants.
  const char* grants =
      "SELECT g.company_id || ':' || g.name || ':' || g.is_system || ':' || COUNT(gp.permission_key) FROM groups g "
      "LEFT JOIN group_permissions gp ON gp.company_id = g.company_id AND gp.group_id = g.id "
      "GROUP BY g.company_id, g.id ORDER BY g.company_id, g.name";
  const std::vector<std::string> fresh{
      "default:Admin:1:27", "default:Api:1:6",  "default:Boekhouder:1:21", "default:Klant:1:5",
      "default:Readonly:1:2", "system:Admin:1:27", "system:Api:1:6",  "system:Boekhouder:1:21",
      "system:Klant:1:5",   "system:Readonly:1:2",
  };
  EXPECT_EQ(column(grants), fresh);
  for (const auto& id : column("SELECT id FROM groups")) {
    // 36 characters are the four of "grp_" plus 32 lower-case hex digits; the search below starts
    // at index 4 to skip the prefix.
    EXPECT_EQ(id.size(), 36u) << id;
    EXPECT_EQ(id.rfind("grp_", 0), 0u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 4), std::string::npos) << id;
  }

  // Both ids are read before the edits, because the Klant group is deleted below and comes back
  // under another id.
  const std::string readonly = text("SELECT id FROM groups WHERE company_id = 'default' AND name = 'Readonly'");
  const std::string klant = text("SELECT id FROM groups WHERE company_id = 'default' AND name = 'Klant'");
  exec("UPDATE permissions SET description = 'x' WHERE key = 'report.view'");
  // One grant is removed and a foreign one added, so Readonly still has two. The grants query
  // could not see the difference, which is why the keys themselves are listed after the restart.
  exec("DELETE FROM group_permissions WHERE group_id = '" + readonly + "' AND permission_key = 'report.export'");
  exec("INSERT INTO group_permissions VALUES ('default', '" + readonly + "', 'admin.users')");
  // The grants go before their group, so none is left pointing at a deleted id.
  exec("DELETE FROM group_permissions WHERE group_id = '" + klant + "'");
  exec("DELETE FROM groups WHERE id = '" + klant + "'");
  // Once renamed, the group no longer answers to Api, so the next start creates a new Api beside
  // it. The renamed one keeps its six grants, and the extra admin.audit makes seven that the start
  // must not reset.
  exec("UPDATE groups SET name = 'Koppelingen' WHERE company_id = 'system' AND name = 'Api'");
  exec("INSERT INTO group_permissions VALUES ('system', (SELECT id FROM groups WHERE name = 'Koppelingen'), "
       "'admin.audit')");
  // A company added between starts must receive the full set of system groups at the next one.
  exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme')");
  start();

  EXPECT_EQ(text("SELECT description FROM permissions WHERE key = 'report.view'"), "Rapportages bekijken");
  EXPECT_EQ(column("SELECT permission_key FROM group_permissions WHERE group_id = '" + readonly + "' ORDER BY 1"),
            (std::vector<std::string>{"report.export", "report.view"}));
  EXPECT_NE(text("SELECT id FROM groups WHERE company_id = 'default' AND name = 'Klant'"), klant);
  std::vector<std::string> after = fresh;
  after.insert(after.begin(), {"acme:Admin:1:27", "acme:Api:1:6", "acme:Boekhouder:1:21", "acme:Klant:1:5",
                               "acme:Readonly:1:2"});
  // The five acme rows must already be in front: they take 0 to 4, default 5 to 9, and system
  // Admin, Api, Boekhouder and Klant 10 to 13. Koppelingen sorts next, at 14, ahead of Readonly.
  after.insert(after.begin() + 14, "system:Koppelingen:1:7");
  EXPECT_EQ(column(grants), after);
}

}  // namespace
}  // namespace morvinta::schema_test
