#pragma once
// The sealed backup file: a 48-byte header ("BKHBAK01", the Argon2id memory
// cost in KiB, passes and lanes as big-endian u32, a 16-byte salt, a 12-byte
// nonce), then the AES-256-GCM ciphertext of the database image and its
// 16-byte tag. The header is the associated data, so changing any byte of it
// makes the file fail to open. Files are sealed and opened a chunk at a time
// (a database may be larger than memory allows); the whole-array forms give
// the same bytes. Safe on any number of threads.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.hpp"
#include "core/file_range.hpp"
#include "core/files.hpp"

namespace morvinta::settings {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kBackupHeaderBytes = 48;
inline constexpr std::size_t kBackupOverheadBytes = 64;  // header and tag
inline constexpr std::size_t kBackupChunkBytes = 1 << 20;  // what the file forms hold at a time

struct BackupCryptoError : std::runtime_error {
  enum class Kind { NotABackup, WrongPassword, KeyDerivation, CipherFailed, TooShort };
  BackupCryptoError(Kind kind, std::string detail = {});
  Kind kind;
};

// Refuses (KeyDerivation) parameters outside Argon2's bounds, and costs above
// what any file of ours carries (262144 KiB, 10 passes, 8 lanes), before any
// memory is taken: a crafted header must not make the server allocate
// gigabytes or spin.
core::SealKey derive_backup_key(std::string_view password, const std::uint8_t* salt, std::uint32_t memory_kib,
                                std::uint32_t passes, std::uint32_t lanes);

// Seals with 65536 KiB, 3 passes, 1 lane, fresh salt and nonce.
Bytes encrypt_backup(const std::uint8_t* image, std::size_t size, std::string_view password);

// The image (size - 64 bytes). Errors in this order: TooShort, NotABackup,
// KeyDerivation, WrongPassword (also for any altered byte).
Bytes decrypt_backup(const std::uint8_t* file, std::size_t size, std::string_view password);

// The prefix of the work file a backup is sealed in (removed as a leftover
// once its run has ended).
inline constexpr std::string_view kSealingPrefix = ".morvinta_sealing_";

// Seals the image in `source` into the (empty) work file `work`, a chunk at
// a time, for the caller to name. Errors as seal_backup_file.
void seal_backup_into(const core::FileRange& source, core::WorkFile& work, std::string_view password);

// Seals the image in `source` into `target`, a chunk at a time: written to a
// work file beside it, flushed and renamed, so `target` is never half
// written. Same errors as encrypt_backup; std::runtime_error when a file
// cannot be read or written.
void seal_backup_file(const core::FileRange& source, const std::filesystem::path& target,
                      std::string_view password);

// Opens the sealed file `source` into `target` (replacing it) and returns
// the image's size. The plaintext goes to a private work file beside
// `target` (O_EXCL, 0600) that becomes `target` only after the tag verified;
// on any failure it is removed and `target` stays as it was. Same errors,
// in the same order, as decrypt_backup; std::runtime_error for file errors.
std::uint64_t open_backup_file(const core::FileRange& source, const std::filesystem::path& target,
                               std::string_view password);

// True when the content begins with the sealed format's magic.
bool is_sealed_backup(std::string_view head);

// "SQLite format 3" and a zero byte.
bool is_sqlite_image(std::string_view head);

}  // namespace morvinta::settings
