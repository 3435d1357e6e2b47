// The first administrator, password hashing and the single-user switch.
#include <algorithm>

#include "core/password.hpp"
#include "storage-sqlite/first_admin.hpp"
#include "schema_fixture.hpp"

namespace morvinta::schema_test {
namespace {

// Algorithm, version and cost settings as they stand at the front of a stored hash. The prefix is
// 31 characters long, a length the single-user test below cuts out with substr.
const std::string kPhcPrefix = "$argon2id$v=19$m=19456,t=2,p=1$";
const std::string kUrl = "sqlite:./data/books.db";

// Keeps the messages that begin with the 15 characters "INFO morvinta: " and strips them.
// Warnings, errors and lines of other log targets drop out, so a test that compares the result
// says nothing about those.
std::vector<std::string> info_lines(const std::vector<std::string>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) {
    if (m.rfind("INFO morvinta: ", 0) == 0) out.push_back(m.substr(15));
  }
  return out;
}

TEST(PasswordHash, Argon2idPhcStringThatVerifies) {
  const std::string hash = core::hash_password("pw");
  EXPECT_EQ(hash.rfind(kPhcPrefix, 0), 0u) << hash;
  // 16-byte salt and 32-byte hash in unpadded base64.
  const auto salt_and_hash = hash.substr(kPhcPrefix.size());
  // Unpadded base64 carries 6 bits a character: 16 bytes are 128 bits, so 22 characters, and 32
  // bytes are 256 bits, so 43. The 1 is the $ between them.
  EXPECT_EQ(salt_and_hash.size(), 22u + 1u + 43u) << hash;
  // Equal passwords give different strings, so a stored hash can be checked only through
  // verify_password, not by hashing again and comparing.
  EXPECT_NE(core::hash_password("pw"), hash);  // a fresh salt each time

  // The password is taken as typed: a trailing space or another case makes it a different one.
  const std::vector<std::pair<std::string, bool>> cases{
      {"pw", true}, {"pw ", false}, {"PW", false}, {"", false},
  };
  for (const auto& [password, ok] : cases) EXPECT_EQ(core::verify_password(password, hash), ok) << password;
  // A stored value that cannot be parsed counts as a failed match and does not throw, even when
  // its prefix is right and only the rest is broken.
  EXPECT_FALSE(core::verify_password("pw", "not a hash"));
  EXPECT_FALSE(core::verify_password("pw", "$argon2id$v=19$m=19456,t=2,p=1$broken"));
  EXPECT_TRUE(core::verify_password("", core::hash_password("")));
}

TEST(SingleUserMode, OnlyTheExactWordsSwitchItOn) {
  // Blanks around the word are ignored, the no-break space U+00A0 included, but case is not
  // folded: " yes " switches it on and "Yes" does not. An unset variable is off.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases{
      {"1", true},       {"on", true},    {"yes", true},  {"true", true}, {" yes ", true},
      {"\tyes\n", true}, {"\u00a0on", true}, {"Yes", false}, {"TRUE", false}, {"2", false},
      {"", false},       {"y", false},    {std::nullopt, false},
  };
  for (const auto& [value, on] : cases) EXPECT_EQ(storage::single_user_mode_on(value), on) << value.value_or("<unset>");
}

TEST_F(SchemaTest, AdministratorFromThePasswordIsMadeOnceInDefaultAndAdmin) {
  start();
  new_log();
  // The empty result means that the start may go on; a failure would come back as a value, as in
  // the last test of this group.
  EXPECT_EQ(storage::bootstrap_first_admin(*pool_, {"pw-secret", false, kUrl}), std::nullopt);
  EXPECT_EQ(info_lines(new_messages()),
            (std::vector<std::string>{"Database initialized at " + kUrl,
                                      "Admin account aangemaakt met het opgegeven wachtwoord"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(text("SELECT username || '|' || display_name || '|' || role || '|' || active FROM users"),
            "admin|Administrator|Admin|1");
  const std::string id = text("SELECT id FROM users");
  // The id is a UUID in text form: 36 characters, with the version digit at index 14, after 8 + 1
  // + 4 + 1 characters.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  const std::string hash = text("SELECT password_hash FROM users");
  EXPECT_EQ(hash.rfind(kPhcPrefix, 0), 0u);
  EXPECT_TRUE(core::verify_password("pw-secret", hash));
  EXPECT_EQ(column("SELECT company_id FROM user_companies"), std::vector<std::string>{"default"});
  // The join uses company and group id together, so the membership must point to a group of the
  // same company.
  EXPECT_EQ(column("SELECT ug.company_id || ':' || g.name FROM user_groups ug JOIN groups g ON g.company_id = "
                   "ug.company_id AND g.id = ug.group_id"),
            std::vector<std::string>{"default:Admin"});

  // Another password later changes nothing.
  EXPECT_EQ(storage::bootstrap_first_admin(*pool_, {"other", true, kUrl}), std::nullopt);
  // The single-user switch is on in this second call too, yet no line about a new account follows.
  EXPECT_EQ(info_lines(new_messages()), std::vector<std::string>{"Database initialized at " + kUrl});
  // Comparing the text is enough to show that the row was left alone, as even the same password
  // hashed again would give another string.
  EXPECT_EQ(text("SELECT password_hash FROM users"), hash);
  EXPECT_FALSE(storage::ensure_admin_user(*pool_, "admin", "x"));
}

TEST_F(SchemaTest, AWeakPasswordMakesNoAdministratorAndSaysWhy) {
  start();
  // Three characters, six blanks and five digits are each refused. No round leaves a user behind,
  // so the next one starts from an empty table again.
  for (const std::string weak : {"abc", "      ", "12345"}) {
    new_log();
    // A refused password does not stop the start: the result is still empty, and the reason goes
    // to the log as one error.
    EXPECT_EQ(storage::bootstrap_first_admin(*pool_, {weak, false, kUrl}), std::nullopt);
    const auto messages = new_messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("ERROR morvinta: ADMIN_PASSWORD is not used", 0) == 0; }),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 0);
  }
}

TEST_F(SchemaTest, SingleUserModeMakesAnAdministratorWithAnUnknownPassword) {
  start();
  new_log();
  // With the switch on, an empty password leads to the random one instead of ending without an
  // administrator.
  EXPECT_EQ(storage::bootstrap_first_admin(*pool_, {"", true, kUrl}), std::nullopt);
  EXPECT_EQ(info_lines(new_messages()),
            (std::vector<std::string>{"Database initialized at " + kUrl,
                                      "Single-user kiosk: lokale admin aangemaakt (willekeurig wachtwoord)"}));
  EXPECT_EQ(text("SELECT username FROM users"), "admin");
  // substr counts from 1, so this takes exactly the prefix. The password itself is not known here,
  // which leaves only the form of the hash to check.
  EXPECT_EQ(text("SELECT substr(password_hash, 1, 31) FROM users"), kPhcPrefix);
}

TEST_F(SchemaTest, WithoutEitherVariableTheFirstRunSetupIsAnnouncedWhileNoUserExists) {
  start();
  new_log();
  EXPECT_EQ(storage::bootstrap_first_admin(*pool_, {std::nullopt, false, kUrl}), std::nullopt);
  EXPECT_EQ(info_lines(new_messages()),
            (std::vector<std::string>{"Database initialized at " + kUrl,
                                      "Geen ADMIN_PASSWORD gezet en geen users — de first-run setup-wizard "
                                      "verschijnt bij het openen van de loginpagina"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 0);
  // A user put in by hand, with a hash that is no real one, is enough to end the announcement:
  // what counts is that a row exists.
  exec("INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('u', 'me', 'h', 'Me', 'Admin')");
  EXPECT_EQ(storage::bootstrap_first_admin(*pool_, {std::nullopt, false, kUrl}), std::nullopt);
  EXPECT_EQ(info_lines(new_messages()), std::vector<std::string>{"Database initialized at " + kUrl});
}

TEST_F(SchemaTest, UsersTableWithoutTheLegacyRoleGetsAnAdministratorWithoutIt) {
  start();
  // An insert that names the role column would now fail with an unknown column, so the statement
  // has to follow the columns the table really has.
  exec("ALTER TABLE users DROP COLUMN role");
  EXPECT_TRUE(storage::ensure_admin_user(*pool_, "admin", core::hash_password("pw")));
  EXPECT_EQ(text("SELECT username FROM users"), "admin");
  // The rights still arrive through the group membership, which does not depend on the dropped
  // column.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups"), 1);
}

TEST_F(SchemaTest, AFailingUserInsertIsTheFatalCreateFailure) {
  start();
  // A database refusing the insert: a trigger stands in for any database error.
  exec("CREATE TRIGGER no_users BEFORE INSERT ON users BEGIN SELECT RAISE(ABORT, 'read-only \"users\"'); END");
  // RAISE(ABORT) undoes the insert and hands its text to the caller, so the failure can be checked
  // word for word.
  const auto failure = storage::bootstrap_first_admin(*pool_, {"pw-secret", false, kUrl});
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->message, "Failed to create admin user");
  // The detail is the database's message put in double quotes, with the quotes inside it escaped:
  // read-only "users" becomes "read-only \"users\"".
  EXPECT_EQ(failure->detail, "\"read-only \\\"users\\\"\"");
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 0);
}

}  // namespace
}  // namespace morvinta::schema_test
