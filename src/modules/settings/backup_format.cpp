/*
 * Seals a database image under a password and opens it again, either as whole arrays or file to
 * file in chunks. Both sealing paths start at new_header and both opening paths at opening_header,
 * which yield the header and the key derived from its salt and costs. The cipher then takes its
 * nonce from inside that header and the whole header as associated data, so the header must be
 * complete before any encryption starts. Format, password and key errors leave as
 * BackupCryptoError, file errors as plain std::runtime_error. The first derives from the second,
 * so a caller that tells them apart must catch it first.
 */
#include "modules/settings/backup_format.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "core/files.hpp"

namespace morvinta::settings {

namespace {

constexpr std::string_view kMagic = "BKHBAK01";
// These costs are written into each new header and read back from there on opening. Changing them
// therefore leaves existing files openable, as long as the old values stay within the limits
// below.
constexpr std::uint32_t kMemoryKiB = 65536, kPasses = 3, kLanes = 1;
// The limits must not drop below the costs used for sealing. new_header derives its key through
// the same check, so sealing would fail as well as opening.
constexpr std::uint32_t kMaxMemoryKiB = 262144, kMaxPasses = 10, kMaxLanes = 8;
// The offsets follow from the layout: 8 bytes of magic and three 4-byte costs put the salt at 20,
// its 16 bytes put the nonce at 36, and 12 more end the header at 48.
constexpr std::size_t kSaltOffset = 20, kSaltBytes = 16, kNonceOffset = 36;

// Only KeyDerivation and CipherFailed show the detail; for the other kinds it is dropped. The last
// return is reached only by a value outside the enum.
std::string display_text(BackupCryptoError::Kind kind, const std::string& detail) {
  using Kind = BackupCryptoError::Kind;
  switch (kind) {
    case Kind::NotABackup: return "Niet een geldige Morvinta-backup";
    case Kind::WrongPassword: return "Onjuist backup-wachtwoord";
    case Kind::KeyDerivation: return "Key derivation mislukt: " + detail;
    case Kind::CipherFailed: return "Decrypt/encrypt mislukt: " + detail;
    case Kind::TooShort: return "Backup-bestand is te kort om geldig te zijn";
  }
  return detail;
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
  // The highest byte goes first: 65536 (0x00010000) is stored as 00 01 00 00.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::uint32_t get_u32(const std::uint8_t* at) {
  // Each byte is widened before the shift. Left as a byte it would be promoted to a signed int,
  // and a value of 0x80 or more would not fit after shifting by 24.
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

}  // namespace

BackupCryptoError::BackupCryptoError(Kind kind, std::string detail)
    : std::runtime_error(display_text(kind, detail)), kind(kind) {}

core::SealKey derive_backup_key(std::string_view password, const std::uint8_t* salt, std::uint32_t memory_kib,
                                std::uint32_t passes, std::uint32_t lanes) {
  using Kind = BackupCryptoError::Kind;
  // On opening, the costs come from the file and are not yet authenticated, since checking the tag
  // needs the key derived here. The bounds are inclusive: 262144 KiB passes, 262145 is refused.
  if (memory_kib > kMaxMemoryKiB) throw BackupCryptoError(Kind::KeyDerivation, "memory cost is too large");
  if (passes > kMaxPasses) throw BackupCryptoError(Kind::KeyDerivation, "time cost is too large");
  if (lanes > kMaxLanes) throw BackupCryptoError(Kind::KeyDerivation, "too many lanes");
  try {
    return core::argon2id_raw_key(password, salt, kSaltBytes, memory_kib, passes, lanes);
  } catch (const std::invalid_argument& e) {
    throw BackupCryptoError(Kind::KeyDerivation, e.what());
  }
}

namespace {

using Header = std::array<std::uint8_t, kBackupHeaderBytes>;

std::string_view text_of(const std::uint8_t* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

// The header, as associated data, is authenticated with everything after it.
std::string_view associated_data(const Header& header) { return text_of(header.data(), header.size()); }

// A fresh header (salt, then nonce, from the secure random source) and the
// key it seals under.
std::pair<Header, core::SealKey> new_header(std::string_view password) {
  const Bytes salt = core::random_bytes(kSaltBytes);
  // GCM must not use the same nonce twice under one key. Both the salt and the nonce are drawn
  // anew for each sealing, so even the same image under the same password gives a different file.
  const Bytes nonce = core::random_bytes(core::kSealNonceBytes);
  const core::SealKey key = derive_backup_key(password, salt.data(), kMemoryKiB, kPasses, kLanes);
  Header header{};
  std::memcpy(header.data(), kMagic.data(), kMagic.size());
  put_u32(header.data() + 8, kMemoryKiB);
  put_u32(header.data() + 12, kPasses);
  put_u32(header.data() + 16, kLanes);
  std::memcpy(header.data() + kSaltOffset, salt.data(), kSaltBytes);
  std::memcpy(header.data() + kNonceOffset, nonce.data(), nonce.size());
  return {header, key};
}

// The checks before any plaintext is made, in their order, then the key
// from the file's own costs. `head` holds the file's first bytes (up to 48).
std::pair<Header, core::SealKey> opening_header(std::string_view head, std::uint64_t size,
                                                std::string_view password) {
  using Kind = BackupCryptoError::Kind;
  // This check comes first because the rest relies on it. It ensures that `head` holds the full 48
  // bytes copied below, and that the callers' size minus 64 cannot wrap around. Exactly 64 bytes
  // is accepted and means an empty image.
  if (size < kBackupOverheadBytes) throw BackupCryptoError(Kind::TooShort);
  // Looking at the magic before deriving the key spares a foreign file the cost of Argon2.
  if (!is_sealed_backup(head)) throw BackupCryptoError(Kind::NotABackup);
  Header header{};
  std::memcpy(header.data(), head.data(), header.size());
  const std::uint8_t* h = header.data();
  return {header, derive_backup_key(password, h + kSaltOffset, get_u32(h + 8), get_u32(h + 12), get_u32(h + 16))};
}

template <typename Step>
void cipher_step(Step&& step) {
  try {
    // The step should hold cipher calls only. A file write placed inside it would also throw
    // std::runtime_error and be reported as a cipher failure, which is why the writes in
    // seal_backup_into stand outside.
    step();
  } catch (const std::runtime_error& e) {
    throw BackupCryptoError(BackupCryptoError::Kind::CipherFailed, e.what());
  }
}

// Bytes appended to a file opened for writing; throws on any short write.
class Output {
 public:
  explicit Output(const std::filesystem::path& path) : path_(path), out_(path, std::ios::binary | std::ios::trunc) {
    if (!out_) throw std::runtime_error("open " + path.string() + " for writing failed");
  }
  void write(const std::uint8_t* bytes, std::size_t size) {
    out_.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    if (!out_) throw std::runtime_error("write " + path_.string() + " failed");
  }
  void close() {
    // Buffered bytes may reach the file only here, so a full disk can show up this late. The
    // stream's destructor would hide that failure, so close must be called before the file is
    // committed.
    out_.close();
    if (!out_) throw std::runtime_error("write " + path_.string() + " failed");
  }

 private:
  std::filesystem::path path_;
  std::ofstream out_;
};

std::filesystem::path folder_of(const std::filesystem::path& file) {
  // A bare name such as "backup.db" has no parent path and gives ".". The work file then lies in
  // the target's own folder, where a rename can put it in place.
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

}  // namespace

Bytes encrypt_backup(const std::uint8_t* image, std::size_t size, std::string_view password) {
  const auto sealing = new_header(password);
  const Header& header = sealing.first;
  const core::SealKey& key = sealing.second;
  Bytes out(header.begin(), header.end());
  cipher_step([&] {
    // The result is the ciphertext with its tag at the end, so the output is 48 + size + 16 bytes
    // long.
    const Bytes sealed = core::gcm_encrypt(key, header.data() + kNonceOffset, associated_data(header), image, size);
    out.insert(out.end(), sealed.begin(), sealed.end());
  });
  return out;
}

Bytes decrypt_backup(const std::uint8_t* file, std::size_t size, std::string_view password) {
  const auto [header, key] = opening_header(text_of(file, std::min(size, kBackupHeaderBytes)), size, password);
  Bytes image(size - kBackupOverheadBytes);
  // The input length still includes the 16-byte tag, while the image has room for the plaintext
  // alone: a 100-byte file passes 52 bytes and yields 36. A failed tag cannot tell a wrong
  // password from altered content, so both become WrongPassword.
  if (!core::gcm_decrypt(key, header.data() + kNonceOffset, associated_data(header), file + kBackupHeaderBytes,
                         size - kBackupHeaderBytes, image.data())) {
    throw BackupCryptoError(BackupCryptoError::Kind::WrongPassword);
  }
  return image;
}

void seal_backup_into(const core::FileRange& source, core::WorkFile& work, std::string_view password) {
  const auto sealing = new_header(password);
  const Header& header = sealing.first;
  const core::SealKey& key = sealing.second;
  // The stream is built inside cipher_step so that its errors are translated too, yet it must
  // outlive that call; the optional allows both.
  std::optional<core::GcmStream> stream;
  cipher_step([&] { stream.emplace(core::GcmStream::Direction::Seal, key, header.data() + kNonceOffset,
                                   associated_data(header)); });
  Output out(work.path());
  out.write(header.data(), header.size());
  Bytes sealed(kBackupChunkBytes);
  core::for_each_chunk(source, kBackupChunkBytes, [&](std::string_view chunk) {
    cipher_step([&] {
      // GCM output is as long as its input, so one buffer serves every chunk and chunk.size()
      // bytes are written from it.
      stream->update(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size(), sealed.data());
    });
    out.write(sealed.data(), chunk.size());
  });
  std::array<std::uint8_t, core::kSealTagBytes> tag{};
  cipher_step([&] { stream->finish_seal(tag.data()); });
  out.write(tag.data(), tag.size());
  out.close();
}

void seal_backup_file(const core::FileRange& source, const std::filesystem::path& target,
                      std::string_view password) {
  core::WorkFile work(folder_of(target), kSealingPrefix, ".tmp");
  seal_backup_into(source, work, password);
  work.commit_as(target);
}

std::uint64_t open_backup_file(const core::FileRange& source, const std::filesystem::path& target,
                               std::string_view password) {
  using Kind = BackupCryptoError::Kind;
  const std::string head =
      core::read_range({source.path, source.offset, std::min<std::uint64_t>(source.length, kBackupHeaderBytes)});
  const auto [header, key] = opening_header(head, source.length, password);
  const std::uint64_t image_size = source.length - kBackupOverheadBytes;
  // `source` may begin partway into a file, so every position adds its offset. For a 1000-byte
  // source the image is 936 bytes, and the tag lies at 984 to 999 from the start of the range.
  const std::string tag = core::read_range({source.path, source.offset + kBackupHeaderBytes + image_size,
                                            core::kSealTagBytes});
  // The plaintext waits in a private work file until the tag verified; any
  // failure before that removes it with the work file.
  core::WorkFile work(folder_of(target), ".morvinta_opening_", ".tmp");
  // The result is carried out of the block so that the output is closed before the work file is
  // either committed or dropped.
  bool verified = false;
  {
    Output out(work.path());
    Bytes plain(kBackupChunkBytes);
    core::GcmStream stream(core::GcmStream::Direction::Open, key, header.data() + kNonceOffset,
                           associated_data(header));
    core::for_each_chunk({source.path, source.offset + kBackupHeaderBytes, image_size}, kBackupChunkBytes,
                         [&](std::string_view chunk) {
                           stream.update(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size(),
                                         plain.data());
                           out.write(plain.data(), chunk.size());
                         });
    verified = stream.finish_open(reinterpret_cast<const std::uint8_t*>(tag.data()));
    out.close();
  }
  if (!verified) throw BackupCryptoError(Kind::WrongPassword);
  work.commit_as(target);
  return image_size;
}

// A head shorter than the magic yields a shorter piece, which compares unequal, so empty and tiny
// files are simply not sealed.
bool is_sealed_backup(std::string_view head) { return head.substr(0, kMagic.size()) == kMagic; }

bool is_sqlite_image(std::string_view head) {
  static constexpr char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  return head.size() >= 16 && std::memcmp(head.data(), kHeader, 16) == 0;
}

}  // namespace morvinta::settings
