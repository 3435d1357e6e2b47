// The sealed backup format, the setting-key rules and the config.env line,
// without a server.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/files.hpp"
#include "modules/settings/backup_format.hpp"
#include "modules/settings/config_env_file.hpp"
#include "modules/settings/keys.hpp"
#include "support/process.hpp"

using namespace morvinta;
using namespace morvinta::settings;
using Kind = BackupCryptoError::Kind;

namespace {

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes seal(std::string_view image, std::string_view password) {
  return encrypt_backup(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), password);
}

// A refusal is thrown by decrypt_backup and leaves the calling test as an unexpected exception, so
// a caller sees a string only after a successful decrypt.
std::string open(const Bytes& file, std::string_view password) {
  const Bytes image = decrypt_backup(file.data(), file.size(), password);
  return std::string(image.begin(), image.end());
}

// Turns the expected exception into a comparable value. A file that opens is recorded through
// ADD_FAILURE, so the test fails even where NotABackup, the filler return value, is the kind
// expected.
Kind failure(const Bytes& file, std::string_view password) {
  try {
    decrypt_backup(file.data(), file.size(), password);
  } catch (const BackupCryptoError& e) {
    return e.kind;
  }
  ADD_FAILURE() << "opened";
  return Kind::NotABackup;
}

// Writes big-endian, high byte first: 19456 is 0x4C00 and is stored as 00 00 4C 00.
void put_u32(Bytes& file, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A file sealed with other costs than ours, built from the same pieces.
Bytes seal_with_costs(std::string_view image, std::string_view password, std::uint32_t memory, std::uint32_t passes,
                      std::uint32_t lanes) {
  // Header layout: magic at 0-7, memory, passes and lanes at 8, 12 and 16, salt at 20-35, nonce at
  // 36-47. The ciphertext with its tag follows.
  Bytes file(48, 0);
  std::copy_n("BKHBAK01", 8, file.begin());
  put_u32(file, 8, memory);
  put_u32(file, 12, passes);
  put_u32(file, 16, lanes);
  // Fixed filler instead of random salt and nonce makes the file reproducible. The cast keeps the
  // low byte, so index 47 gives 329 and stores 73.
  for (int i = 20; i < 48; ++i) file[i] = static_cast<std::uint8_t>(i * 7);
  const auto key = derive_backup_key(password, file.data() + 20, memory, passes, lanes);
  // The whole header goes in as authenticated data, so every header field must be filled before
  // this call; a later change would make the tag check fail.
  const auto sealed = core::gcm_encrypt(key, file.data() + 36, std::string_view(reinterpret_cast<char*>(file.data()), 48),
                                        reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
  file.insert(file.end(), sealed.begin(), sealed.end());
  return file;
}

}  // namespace

TEST(BackupFormat, SealsFreshlyAndOpensWithThePasswordOnly) {
  // The embedded NUL shows that the image is handled by length: 15 + 1 + 5 = 21 bytes, sealed to
  // 85.
  const std::string image = std::string("SQLite format 3") + '\0' + "pages";
  const Bytes a = seal(image, "geheim"), b = seal(image, "geheim");
  // The same image and password must not give the same file twice, yet both files have to open.
  EXPECT_NE(a, b);
  // The overhead is the 48-byte header plus a 16-byte tag, so an empty image seals to exactly 64
  // bytes, the smallest valid file.
  EXPECT_EQ(a.size(), image.size() + 64);
  EXPECT_EQ(open(a, "geheim"), image);
  EXPECT_EQ(open(b, "geheim"), image);
  EXPECT_EQ(failure(a, "Geheim"), Kind::WrongPassword);
  EXPECT_EQ(failure(a, "geheim "), Kind::WrongPassword);
  EXPECT_EQ(open(seal("", "x"), "x"), "");
  EXPECT_EQ(seal("", "x").size(), 64u);
}

TEST(BackupFormat, ShortForeignAndAlteredFilesAreRefused) {
  Bytes short_magic = bytes_of("BKHBAK01");
  // One byte under the minimum with a correct magic, so only the length can be the reason for
  // refusal. The 64 bytes of 'a' below are the reverse: long enough, wrong magic.
  short_magic.resize(63, 0);
  EXPECT_EQ(failure(short_magic, "x"), Kind::TooShort);
  EXPECT_EQ(failure(Bytes(64, 'a'), "x"), Kind::NotABackup);
  Bytes plain = bytes_of(std::string("SQLite format 3") + '\0');
  plain.resize(100, 1);
  EXPECT_EQ(failure(plain, "x"), Kind::NotABackup);

  // 11 bytes of text make a 75-byte file: text at 48-58, tag at 59-74. The offsets below depend on
  // this length.
  const Bytes good = seal("image bytes", "pw");
  // Every byte behind the magic is covered: cost fields, salt, nonce, text, tag.
  for (const std::size_t at : {11u, 15u, 19u, 25u, 40u, 50u, 60u, 70u}) {
    Bytes bad = good;
    // In a cost field this shifts the value by only 2, which still lets a key be derived, but a
    // different one. The tag check then fails, which looks the same as a wrong password.
    bad[at] ^= 0x02;
    EXPECT_EQ(failure(bad, "pw"), Kind::WrongPassword) << "byte " << at;
  }
  Bytes no_lanes = good;
  // Zero lanes cannot yield a key at all, hence KeyDerivation and not WrongPassword.
  put_u32(no_lanes, 16, 0);
  EXPECT_EQ(failure(no_lanes, "pw"), Kind::KeyDerivation);
}

TEST(BackupFormat, HeaderCostsAreTakenFromTheFileWithinBounds) {
  // Opening works only if the costs are read from the header; deriving with fixed costs would give
  // another key and WrongPassword.
  EXPECT_EQ(open(seal_with_costs("abc", "pw", 19456, 2, 1), "pw"), "abc");
  // A crafted header cannot make the server allocate or spin beyond ours.
  struct Case {
    std::uint32_t memory, passes, lanes;
  };
  // Each case raises one field and leaves the other two moderate, so each limit is tested by
  // itself.
  for (const Case c : {Case{262145, 3, 1}, Case{65536, 11, 1}, Case{65536, 3, 9}}) {
    // Length and magic are valid but nothing was really sealed. Getting KeyDerivation instead of
    // WrongPassword shows that the costs are refused before the tag matters.
    Bytes file(80, 0);
    std::copy_n("BKHBAK01", 8, file.begin());
    put_u32(file, 8, c.memory);
    put_u32(file, 12, c.passes);
    put_u32(file, 16, c.lanes);
    EXPECT_EQ(failure(file, "pw"), Kind::KeyDerivation) << c.memory << "/" << c.passes << "/" << c.lanes;
  }
  try {
    decrypt_backup(Bytes(10, 0).data(), 10, "x");
  } catch (const BackupCryptoError& e) {
    EXPECT_STREQ(e.what(), "Backup-bestand is te kort om geldig te zijn");
  }
}

TEST(SettingKeys, AdminOnlyAndReservedKeys) {
  for (const char* key : {"smtp_host", "backup_path", "auto_lock_minutes", "ui_complexity", "company_mode",
                          "single_user_mode", "browser_path_x", "update_check_url", "notification_email",
                          "session_duration_hours", "kvk_api_key"}) {
    EXPECT_TRUE(is_admin_setting_key(key)) << key;
  }
  // Near misses: a bare stem, other capitals, an added suffix. single_user_mode_x is refused while
  // browser_path_x above is accepted, so not every name tolerates a suffix.
  for (const char* key : {"smtp", "company", "mailbox_enabled", "country_code", "Company_mode", "single_user_mode_x",
                          "default_currency"}) {
    EXPECT_FALSE(is_admin_setting_key(key)) << key;
  }
  for (const char* key : {"integrations_master_key", "monitor.last_backup_at", "integrity_last_check",
                          "weekly_summary_last_sent_at", "ob_deadline_notified_2025_Q1"}) {
    EXPECT_TRUE(is_reserved_setting_key(key)) << key;
  }
  // Sharing the start of a reserved key is not enough: "monitor" lacks the dot and what follows
  // it.
  EXPECT_FALSE(is_reserved_setting_key("monitor"));
  EXPECT_FALSE(is_reserved_setting_key("weekly_summary_enabled"));
}

TEST(ConfigEnv, TheLineOfTheKeyIsRewrittenOrAppended) {
  struct Case {
    std::string before, after;
  };
  // Output lines are joined with CRLF whatever the input used, and the final line break is dropped
  // on a rewrite. Indentation before the key still matches and is removed; a space before '=' or a
  // leading '#' does not match, so a new line is appended. Duplicates are all rewritten, and an
  // empty file counts as one empty line.
  const Case cases[] = {
      {"A=1\nbrowser_path=old\nB=2\n", "A=1\r\nbrowser_path=new\r\nB=2"},
      {"A=1\n", "A=1\r\nbrowser_path=new\r\n"},
      {"", "\r\nbrowser_path=new\r\n"},
      {"  browser_path=old\n", "browser_path=new"},
      {"browser_path = old\n", "browser_path = old\r\nbrowser_path=new\r\n"},
      {"# browser_path=old\n", "# browser_path=old\r\nbrowser_path=new\r\n"},
      {"browser_path=a\r\nX=1\r\nbrowser_path=b", "browser_path=new\r\nX=1\r\nbrowser_path=new"},
  };
  harness::TempDir dir;
  for (const auto& c : cases) {
    // Each round replaces config.env in the same directory, so the content of the last case is
    // what the checks after the loop start from.
    core::WorkFile seed(dir.path(), "seed", "");
    core::write_whole_file(seed.path(), c.before);
    seed.commit_as(dir.path() / "config.env");
    sync_config_env_value(dir.path(), "browser_path", "new");
    EXPECT_EQ(core::read_whole_file(dir.path() / "config.env"), c.after) << c.before;
  }
  // A line break or NUL in the value is never written.
  EXPECT_THROW(sync_config_env_value(dir.path(), "browser_path", "a\nB=evil"), std::runtime_error);
  // The explicit length keeps the NUL and the 'b'; built from the bare literal the string would
  // end after "a".
  EXPECT_THROW(sync_config_env_value(dir.path(), "browser_path", std::string("a\0b", 3)), std::runtime_error);
  // Both refused calls must leave the file as the last case wrote it; adding a case at the end of
  // the table changes this expectation.
  EXPECT_EQ(core::read_whole_file(dir.path() / "config.env"), "browser_path=new\r\nX=1\r\nbrowser_path=new");
  // No file: nothing is created.
  harness::TempDir empty;
  sync_config_env_value(empty.path(), "browser_path", "x");
  EXPECT_FALSE(std::filesystem::exists(empty.path() / "config.env"));
  // Only the file itself is left behind.
  std::size_t entries = 0;
  // Seeding, rewriting and the refused calls all used this directory, so a leftover temporary file
  // from any of them would raise the count above 1.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}
