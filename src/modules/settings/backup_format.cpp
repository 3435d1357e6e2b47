#include "modules/settings/backup_format.hpp"

#include <cstring>

namespace morvinta::settings {

namespace {

constexpr std::string_view kMagic = "BKHBAK01";
constexpr std::uint32_t kMemoryKiB = 65536, kPasses = 3, kLanes = 1;
constexpr std::uint32_t kMaxMemoryKiB = 262144, kMaxPasses = 10, kMaxLanes = 8;
constexpr std::size_t kSaltOffset = 20, kSaltBytes = 16, kNonceOffset = 36;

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
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::uint32_t get_u32(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

}  // namespace

BackupCryptoError::BackupCryptoError(Kind kind, std::string detail)
    : std::runtime_error(display_text(kind, detail)), kind(kind) {}

core::SealKey derive_backup_key(std::string_view password, const std::uint8_t* salt, std::uint32_t memory_kib,
                                std::uint32_t passes, std::uint32_t lanes) {
  using Kind = BackupCryptoError::Kind;
  if (memory_kib > kMaxMemoryKiB) throw BackupCryptoError(Kind::KeyDerivation, "memory cost is too large");
  if (passes > kMaxPasses) throw BackupCryptoError(Kind::KeyDerivation, "time cost is too large");
  if (lanes > kMaxLanes) throw BackupCryptoError(Kind::KeyDerivation, "too many lanes");
  try {
    return core::argon2id_raw_key(password, salt, kSaltBytes, memory_kib, passes, lanes);
  } catch (const std::invalid_argument& e) {
    throw BackupCryptoError(Kind::KeyDerivation, e.what());
  }
}

Bytes encrypt_backup(const std::uint8_t* image, std::size_t size, std::string_view password) {
  const Bytes salt = core::random_bytes(kSaltBytes);
  const Bytes nonce = core::random_bytes(core::kSealNonceBytes);
  const core::SealKey key = derive_backup_key(password, salt.data(), kMemoryKiB, kPasses, kLanes);
  Bytes out(kBackupHeaderBytes);
  std::memcpy(out.data(), kMagic.data(), kMagic.size());
  put_u32(out.data() + 8, kMemoryKiB);
  put_u32(out.data() + 12, kPasses);
  put_u32(out.data() + 16, kLanes);
  std::memcpy(out.data() + kSaltOffset, salt.data(), kSaltBytes);
  std::memcpy(out.data() + kNonceOffset, nonce.data(), nonce.size());
  Bytes sealed;
  try {
    sealed = core::gcm_encrypt(key, nonce.data(),
                               std::string_view(reinterpret_cast<const char*>(out.data()), kBackupHeaderBytes), image,
                               size);
  } catch (const std::runtime_error& e) {
    throw BackupCryptoError(BackupCryptoError::Kind::CipherFailed, e.what());
  }
  out.insert(out.end(), sealed.begin(), sealed.end());
  return out;
}

Bytes decrypt_backup(const std::uint8_t* file, std::size_t size, std::string_view password) {
  using Kind = BackupCryptoError::Kind;
  if (size < kBackupOverheadBytes) throw BackupCryptoError(Kind::TooShort);
  if (!is_sealed_backup(std::string_view(reinterpret_cast<const char*>(file), size))) {
    throw BackupCryptoError(Kind::NotABackup);
  }
  const core::SealKey key =
      derive_backup_key(password, file + kSaltOffset, get_u32(file + 8), get_u32(file + 12), get_u32(file + 16));
  Bytes image(size - kBackupOverheadBytes);
  if (!core::gcm_decrypt(key, file + kNonceOffset,
                         std::string_view(reinterpret_cast<const char*>(file), kBackupHeaderBytes),
                         file + kBackupHeaderBytes, size - kBackupHeaderBytes, image.data())) {
    throw BackupCryptoError(Kind::WrongPassword);
  }
  return image;
}

bool is_sealed_backup(std::string_view head) { return head.substr(0, kMagic.size()) == kMagic; }

bool is_sqlite_image(std::string_view head) {
  static constexpr char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  return head.size() >= 16 && std::memcmp(head.data(), kHeader, 16) == 0;
}

}  // namespace morvinta::settings
