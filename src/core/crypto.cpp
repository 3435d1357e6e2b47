/*
 * GcmStream wraps one OpenSSL cipher context, and the one-shot calls are built on it:
 * seal_aes256gcm draws a nonce and calls gcm_encrypt, open_aes256gcm splits the blob and calls
 * gcm_decrypt. A stream takes key, nonce and associated data in its constructor, then the text
 * through update, then one finish call matching its direction. Cipher refusals are thrown while
 * sealing, but opening through gcm_decrypt turns them into a plain false.
 */
#include "core/crypto.hpp"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace morvinta::core {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext new_context() {
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) throw std::runtime_error("cipher context allocation failed");
  return ctx;
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::vector<std::uint8_t> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  // For a count of zero the random source is not asked at all.
  if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
    throw std::runtime_error("secure random source failed");
  }
  return out;
}

// 2^30 bytes, which fits the int lengths of EVP. An input of 2.5 GiB takes three calls: 1, 1 and
// 0.5 GiB.
constexpr std::size_t kPiece = 1 << 30;

namespace {

[[noreturn]] void throw_cipher_error() {
  char text[256] = "cipher refused";
  // Takes the oldest error in OpenSSL's queue; the preset text serves when the queue is empty.
  if (const unsigned long code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
  throw std::runtime_error(text);
}

EVP_CIPHER_CTX* context_of(void* ctx) { return static_cast<EVP_CIPHER_CTX*>(ctx); }

}  // namespace

GcmStream::GcmStream(Direction direction, const SealKey& key, const std::uint8_t* nonce,
                     std::string_view associated_data)
    : ctx_(new_context().release()), direction_(direction) {
  EVP_CIPHER_CTX* ctx = context_of(ctx_);
  const bool seal = direction == Direction::Seal;
  const auto init = seal ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  const auto update = seal ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  int len = 0;
  // The order matters: the cipher is chosen first, then its nonce length is set, and only then are
  // key and nonce loaded. The null cipher in the second init keeps the one already chosen.
  bool ok = init(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kSealNonceBytes), nullptr) == 1 &&
            init(ctx, nullptr, nullptr, key.data(), nonce) == 1;
  // EVP takes lengths as int: feed large inputs in pieces.
  for (std::size_t done = 0; ok && done < associated_data.size(); done += kPiece) {
    const int piece = static_cast<int>(std::min(kPiece, associated_data.size() - done));
    // A null output tells EVP that the input is associated data. It has to be fed before any text.
    ok = update(ctx, nullptr, &len, bytes_of(associated_data) + done, piece) == 1;
  }
  if (!ok) {
    // A constructor that throws never gets its destructor run, so the context is freed here.
    EVP_CIPHER_CTX_free(ctx);
    throw_cipher_error();
  }
}

GcmStream::~GcmStream() { EVP_CIPHER_CTX_free(context_of(ctx_)); }

void GcmStream::update(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
  const auto step = direction_ == Direction::Seal ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  int len = 0;
  for (std::size_t done = 0; done < size; done += kPiece) {
    const int piece = static_cast<int>(std::min(kPiece, size - done));
    // GCM puts out as many bytes as it takes in, so one offset serves both buffers and len needs
    // no reading.
    if (step(context_of(ctx_), out + done, &len, in + done, piece) != 1) throw_cipher_error();
  }
}

void GcmStream::finish_seal(std::uint8_t* tag) {
  int len = 0;
  std::uint8_t rest[16];  // GCM keeps nothing back; the call only closes the stream
  // The tag exists only after the final call, so it is fetched second.
  if (EVP_EncryptFinal_ex(context_of(ctx_), rest, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(context_of(ctx_), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kSealTagBytes), tag) != 1) {
    throw_cipher_error();
  }
}

bool GcmStream::finish_open(const std::uint8_t* tag) {
  // The tag is handed over as writable memory; keep the caller's untouched.
  std::array<std::uint8_t, kSealTagBytes> copy{};
  std::copy(tag, tag + kSealTagBytes, copy.begin());
  int len = 0;
  std::uint8_t rest[16];
  // The expected tag must be set before the final call, which does the comparison.
  return EVP_CIPHER_CTX_ctrl(context_of(ctx_), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kSealTagBytes), copy.data()) ==
             1 &&
         EVP_DecryptFinal_ex(context_of(ctx_), rest, &len) == 1;
}

std::vector<std::uint8_t> gcm_encrypt(const SealKey& key, const std::uint8_t* nonce, std::string_view associated_data,
                                      const std::uint8_t* plaintext, std::size_t size) {
  std::vector<std::uint8_t> out(size + kSealTagBytes);
  GcmStream stream(GcmStream::Direction::Seal, key, nonce, associated_data);
  stream.update(plaintext, size, out.data());
  stream.finish_seal(out.data() + size);
  return out;
}

bool gcm_decrypt(const SealKey& key, const std::uint8_t* nonce, std::string_view associated_data,
                 const std::uint8_t* sealed, std::size_t size, std::uint8_t* out) {
  // Must precede the subtraction, which would wrap around for a shorter input.
  if (size < kSealTagBytes) return false;
  const std::size_t text_size = size - kSealTagBytes;
  bool ok = false;
  try {
    GcmStream stream(GcmStream::Direction::Open, key, nonce, associated_data);
    stream.update(sealed, text_size, out);
    ok = stream.finish_open(sealed + text_size);
  } catch (const std::runtime_error&) {
    ok = false;
  }
  // update has already written plaintext before the tag was checked, so a failure wipes it.
  // OPENSSL_cleanse is used because a plain memset may be optimised away.
  if (!ok) OPENSSL_cleanse(out, text_size);
  return ok;
}

std::vector<std::uint8_t> seal_aes256gcm(const SealKey& key, std::string_view plaintext,
                                         std::string_view associated_data) {
  // The blob starts as just the nonce and grows after sealing: 10 bytes of plaintext give 12 + 10
  // + 16 = 38.
  std::vector<std::uint8_t> blob = random_bytes(kSealNonceBytes);
  const auto sealed = gcm_encrypt(key, blob.data(), associated_data, bytes_of(plaintext), plaintext.size());
  blob.insert(blob.end(), sealed.begin(), sealed.end());
  return blob;
}

std::optional<std::string> open_aes256gcm(const SealKey& key, const std::vector<std::uint8_t>& blob,
                                          std::string_view associated_data) {
  // The shortest valid blob is 28 bytes and opens to an empty string, which differs from nullopt.
  if (blob.size() < kSealNonceBytes + kSealTagBytes) return std::nullopt;
  std::string plaintext(blob.size() - kSealNonceBytes - kSealTagBytes, '\0');
  if (!gcm_decrypt(key, blob.data(), associated_data, blob.data() + kSealNonceBytes, blob.size() - kSealNonceBytes,
                   reinterpret_cast<std::uint8_t*>(plaintext.data()))) {
    return std::nullopt;
  }
  return plaintext;
}

SealKey argon2id_raw_key(std::string_view password, const std::uint8_t* salt, std::size_t salt_size,
                         std::uint32_t memory_kib, std::uint32_t passes, std::uint32_t lanes) {
  SealKey key{};
  // The library takes passes before memory, the reverse of this function's parameters. All are
  // 32-bit integers, so a swap would compile unnoticed.
  const int rc = argon2id_hash_raw(passes, memory_kib, lanes, password.data(), password.size(), salt, salt_size,
                                   key.data(), key.size());
  if (rc != ARGON2_OK) throw std::invalid_argument(argon2_error_message(rc));
  return key;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Lengths are compared openly; only the contents are compared in constant time.
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace morvinta::core
