// Sealing and opening backup files a chunk at a time: the same bytes as the
// whole-array form, and nothing of a refused file left behind in clear.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/crypto.hpp"
#include "core/file_range.hpp"
#include "modules/settings/backup_format.hpp"
#include "storage-sqlite/pool.hpp"
#include "support/auth_world.hpp"
#include "support/process.hpp"

using namespace morvinta;
using namespace morvinta::settings;
using Kind = BackupCryptoError::Kind;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The sizes and offsets in these tests are reckoned from the real chunk size, so they stay on its
// borders if it changes.
constexpr std::size_t kChunk = kBackupChunkBytes;

// Bytes that can be worked out again from their position. i * 131 alone would repeat every 256
// bytes; i / 977 shifts the pattern by one each 977 bytes, which helps to show chunks swapped or
// written twice.
std::string image_of(std::size_t size) {
  std::string image(size, '\0');
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
  return image;
}

// A view into the string, not a copy: the string has to outlive the pointer.
const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// What the whole-array form makes of `image` under the header `file` carries.
std::string whole_array_seal(const std::string& file, const std::string& image, std::string_view password) {
  // The salt at byte 20 and the nonce at byte 36 are taken from the sealed file, because the same
  // password gives the same bytes only with the same salt and nonce. The numbers passed to the key
  // derivation have to agree with those used for sealing.
  const std::string header = file.substr(0, kBackupHeaderBytes);
  const auto key = derive_backup_key(password, bytes(header) + 20, 65536, 3, 1);
  const auto sealed = core::gcm_encrypt(key, bytes(header) + 36, header, bytes(image), image.size());
  return header + std::string(sealed.begin(), sealed.end());
}

// A set, so the order in which the directory lists its files does not matter, and a forgotten work
// file makes it unequal.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) out.insert(entry.path().filename().string());
  return out;
}

// Returns why opening failed. If it succeeds, the test is marked failed and gets CipherFailed, a
// kind that none of the cases expects; exceptions of another type pass through.
Kind open_failure(const fs::path& sealed, const fs::path& target, std::string_view password) {
  try {
    open_backup_file(core::whole_file(sealed), target, password);
  } catch (const BackupCryptoError& e) {
    return e.kind;
  }
  ADD_FAILURE() << "opened";
  return Kind::CipherFailed;
}

}  // namespace

// The sizes lie around the places where a loop over chunks can go wrong: nothing at all, one byte,
// one less than a chunk, just a chunk, one more, and several with a remainder.
TEST(BackupStream, ChunkedSealEqualsTheWholeArraySealAndOpensBack) {
  harness::TempDir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + 12345}) {
    SCOPED_TRACE(size);
    const std::string image = image_of(size);
    harness::write_file(dir / "image", image);
    seal_backup_file(core::whole_file(dir / "image"), dir / "sealed", "geheim");
    const std::string file = harness::read_file(dir / "sealed");
    ASSERT_EQ(file.size(), size + kBackupOverheadBytes);
    // Compared inside EXPECT_TRUE so that a difference does not print whole files.
    EXPECT_TRUE(file == whole_array_seal(file, image, "geheim"));

    EXPECT_EQ(open_backup_file(core::whole_file(dir / "sealed"), dir / "opened", "geheim"), size);
    EXPECT_TRUE(harness::read_file(dir / "opened") == image);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"image", "sealed", "opened"}));
  }
}

TEST(BackupStream, OpensASealedFileInsideALargerOne) {
  harness::TempDir dir;
  const std::string image = image_of(kChunk + 7);
  const Bytes sealed = encrypt_backup(bytes(image), image.size(), "pw");
  harness::write_file(dir / "upload", "--head--" + std::string(sealed.begin(), sealed.end()) + "--tail--");
  // "--head--" is 8 bytes long, hence the offset. The length has to stop before the tail, as the
  // tag is read from the end of the range.
  const core::FileRange inside{dir / "upload", 8, sealed.size()};
  EXPECT_EQ(open_backup_file(inside, dir / "opened", "pw"), image.size());
  EXPECT_TRUE(harness::read_file(dir / "opened") == image);
}

TEST(BackupStream, RefusedFilesLeaveNoPlaintextAndTheTargetUntouched) {
  harness::TempDir dir;
  const std::string image = image_of(2 * kChunk + 5);
  harness::write_file(dir / "image", image);
  seal_backup_file(core::whole_file(dir / "image"), dir / "good", "pw");
  // The clear image is removed, so a file in clear found later can only come from opening.
  fs::remove(dir / "image");
  const std::string good = harness::read_file(dir / "good");

  struct Case {
    std::string name;
    std::string file;
    std::string password;
    Kind expected;
  };
  // Changes one bit of one byte and leaves the length as it was.
  const auto flipped = [&](std::size_t at) {
    std::string out = good;
    out[at] = static_cast<char>(out[at] ^ 0x04);
    return out;
  };
  // Byte 48 is the first after the header and the last 16 are the tag, so size - 17 is the last
  // cipher byte. GCM knows only at the tag that something is wrong, when earlier chunks are
  // already decrypted, and cannot tell damage from a wrong password.
  const std::vector<Case> cases = {
      {"wrong password", good, "Pw", Kind::WrongPassword},
      {"magic", flipped(3), "pw", Kind::NotABackup},
      {"salt", flipped(25), "pw", Kind::WrongPassword},
      {"nonce", flipped(40), "pw", Kind::WrongPassword},
      {"first cipher byte", flipped(48), "pw", Kind::WrongPassword},
      {"across chunks", flipped(48 + kChunk), "pw", Kind::WrongPassword},
      {"last cipher byte", flipped(good.size() - 17), "pw", Kind::WrongPassword},
      {"tag", flipped(good.size() - 1), "pw", Kind::WrongPassword},
      {"truncated", good.substr(0, good.size() - 1), "pw", Kind::WrongPassword},
      {"header and tag only, cut", good.substr(0, 63), "pw", Kind::TooShort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness::write_file(dir / "bad", c.file);
    // Written anew for each case, so that one case overwriting it does not hide the next.
    harness::write_file(dir / "target", "earlier");
    EXPECT_EQ(open_failure(dir / "bad", dir / "target", c.password), c.expected);
    EXPECT_EQ(harness::read_file(dir / "target"), "earlier");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"good", "bad", "target"}));
  }
}

// Through the server: a sealed backup several chunks long is staged from the
// list, and the refused ones leave no work file, in clear or not, beside the
// database or among the backups, and the earlier pending file as it was.
TEST(BackupStream, RestoreFromTheListOpensInChunksAndLeavesNothingWhenRefused) {
  harness::AuthWorld auth;
  harness::TempDir backups;
  auth.api().add_companies_with_groups({"acme"});
  auth.set_setting("backup_path", backups.path().string());
  const auto admin = auth.admin_session();
  const fs::path db_dir = fs::path(storage::database_file_path(auth.api().pool().url())).parent_path();
  const fs::path image_db = backups / "image.db";
  {
    SQLite::Database db(image_db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The blob of 2,500,000 zero bytes makes the database long enough to take several chunks.
    db.exec("CREATE TABLE companies (id TEXT, pad BLOB); INSERT INTO companies VALUES ('x', zeroblob(2500000))");
  }
  seal_backup_file(core::whole_file(image_db), backups / "morvinta_2024-06-01_10-00.db.enc", "pw");
  const std::string image = harness::read_file(image_db);
  // Kept in memory for comparison and taken off the disk, so that no clear copy lies among the
  // backups when their names are recorded.
  fs::remove(image_db);
  std::string flipped = harness::read_file(backups / "morvinta_2024-06-01_10-00.db.enc");
  // The fourth byte of the second chunk: the first chunk decrypts before the damage can be found.
  flipped[48 + kChunk + 3] = static_cast<char>(flipped[48 + kChunk + 3] ^ 1);
  harness::write_file(backups / "morvinta_2024-06-02_10-00.db.enc", flipped);
  const auto restore = [&](const std::string& name, const std::string& password) {
    return auth.client().post_json("/api/v1/settings/backup/restore-from-list",
                                   {{"filename", name}, {"password", password}}, admin);
  };

  // Succeeds first, to put a pending file in place that the refusals below must not touch.
  const auto ok = restore("morvinta_2024-06-01_10-00.db.enc", "pw");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json()["bytes"], image.size());
  const fs::path pending = ok.json()["pending_path"].get<std::string>();
  EXPECT_TRUE(harness::read_file(pending) == image);

  // Recorded after the successful restore, so what that one left counts as already there.
  const auto db_files = names_in(db_dir), backup_files = names_in(backups.path());
  struct Case {
    std::string name, password, error;
  };
  // An intact file with a password wrong only in its case, then a damaged file with the right one;
  // both are answered alike.
  for (const Case& c : {Case{"morvinta_2024-06-01_10-00.db.enc", "PW", "error.backup.wrong_password"},
                        Case{"morvinta_2024-06-02_10-00.db.enc", "pw", "error.backup.wrong_password"}}) {
    const auto refused = restore(c.name, c.password);
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(refused.json()["error_key"], c.error);
    EXPECT_EQ(names_in(db_dir), db_files);
    EXPECT_EQ(names_in(backups.path()), backup_files);
    EXPECT_TRUE(harness::read_file(pending) == image);
  }
}
