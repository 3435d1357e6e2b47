/*
 * Makes Argon2 password hashes in PHC string form and checks passwords against them, keeping no
 * state between calls. Hashing draws a fresh salt, runs Argon2id at the constants below and writes
 * the parameters, salt and hash into one string. Checking splits such a string, takes its
 * parameters and salt from it and computes the hash again. Both fill the library's context through
 * one helper, which also routes Argon2's working memory to the two mmap callbacks. A failure while
 * hashing throws, while a string that cannot be parsed just fails the check.
 */
#include "core/password.hpp"

#include <argon2.h>
#include <fmt/format.h>
#include <openssl/rand.h>
#include <sys/mman.h>

#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "core/api_error.hpp"
#include "core/codec.hpp"
#include "core/text.hpp"

namespace morvinta::core {

namespace {

// These costs apply to new hashes only: each string carries its own, so changing them leaves
// stored hashes verifiable.
constexpr std::uint32_t kTimeCost = 2;
constexpr std::uint32_t kMemoryKiB = 19456;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltLength = 16;
constexpr std::size_t kHashLength = 32;

[[noreturn]] void hashing_failed(const char* why) {
  throw ApiError::internal(std::string("Password hashing failed: ") + why);
}

// Argon2's working memory (19 MiB a hash) comes straight from the system
// and goes straight back: through the allocator, freed blocks stayed
// resident a while in each arena, and a flood of hashes held hundreds of
// megabytes beyond those running.
int map_memory(std::uint8_t** memory, std::size_t bytes) {
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, not null; `*memory` is then left as it was.
  if (block == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
  *memory = static_cast<std::uint8_t*>(block);
  return ARGON2_OK;
}

void unmap_memory(std::uint8_t* memory, std::size_t bytes) { ::munmap(memory, bytes); }

// The PHC string's base64: the standard alphabet without padding.
std::string phc_base64(const std::uint8_t* bytes, std::size_t size) {
  std::string text = base64_encode(std::string_view(reinterpret_cast<const char*>(bytes), size));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// The reverse of phc_base64: text that carries padding or is empty gives none. The padding is put
// back for the decoder, so a 16-byte salt, stored as 22 characters, is decoded as 24.
std::optional<std::vector<std::uint8_t>> phc_unbase64(std::string_view text) {
  if (text.empty() || text.find('=') != std::string_view::npos) return std::nullopt;
  std::string padded(text);
  while (padded.size() % 4 != 0) padded += '=';
  // A decoding error becomes none, so that a malformed stored hash fails the check instead of
  // throwing.
  try {
    auto bytes = base64_decode(padded);
    if (bytes.empty()) return std::nullopt;
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Reads "m=19456" with the name "m=" as 19456. The digits must run to the end and fit 32 bits:
// "m=", "m=-1" and "m=12x" all give none.
std::optional<std::uint32_t> phc_number(std::string_view text, std::string_view name) {
  if (text.substr(0, name.size()) != name) return std::nullopt;
  text.remove_prefix(name.size());
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The context only points at the password, salt and output, so these must outlive its use. The
// caller still sets the costs, lanes, threads and version.
argon2_context context_for(std::string_view password, std::uint8_t* salt, std::size_t salt_length, std::uint8_t* out,
                           std::size_t out_length) {
  argon2_context ctx{};
  ctx.out = out;
  ctx.outlen = static_cast<std::uint32_t>(out_length);
  // The library's field is not const, but with the default flags Argon2 does not wipe the
  // password.
  ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = salt;
  ctx.saltlen = static_cast<std::uint32_t>(salt_length);
  ctx.allocate_cbk = map_memory;
  ctx.free_cbk = unmap_memory;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  return ctx;
}

}  // namespace

std::string hash_password(std::string_view password) {
  std::array<unsigned char, kSaltLength> salt{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) hashing_failed("secure random source failed");
  std::array<std::uint8_t, kHashLength> out{};
  argon2_context ctx = context_for(password, salt.data(), salt.size(), out.data(), out.size());
  ctx.t_cost = kTimeCost;
  ctx.m_cost = kMemoryKiB;
  ctx.lanes = kLanes;
  ctx.threads = kLanes;
  ctx.version = ARGON2_VERSION_13;
  const int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) hashing_failed(argon2_error_message(rc));
  return fmt::format("$argon2id$v={}$m={},t={},p={}${}${}", static_cast<unsigned>(ARGON2_VERSION_13), kMemoryKiB,
                     kTimeCost, kLanes, phc_base64(salt.data(), salt.size()), phc_base64(out.data(), out.size()));
}

bool verify_password(std::string_view password, std::string_view phc_hash) {
  // "$<type>$v=<version>$m=<KiB>,t=<passes>,p=<lanes>$<salt>$<hash>"; the
  // oldest form has no version.
  std::vector<std::string_view> parts;
  // The text after the last '$' is a part too, and the one before the first is empty: a string
  // with a version gives 6 parts, one without gives 5.
  for (std::size_t start = 0;;) {
    const auto dollar = phc_hash.find('$', start);
    parts.push_back(phc_hash.substr(start, dollar == std::string_view::npos ? std::string_view::npos : dollar - start));
    if (dollar == std::string_view::npos) break;
    start = dollar + 1;
  }
  if ((parts.size() != 5 && parts.size() != 6) || !parts[0].empty()) return false;
  argon2_type type;
  if (parts[1] == "argon2id") {
    type = Argon2_id;
  } else if (parts[1] == "argon2i") {
    type = Argon2_i;
  } else if (parts[1] == "argon2d") {
    type = Argon2_d;
  } else {
    return false;
  }
  // A string without a version part is checked as version 1.0, since the version changes the hash
  // computed.
  std::uint32_t version = ARGON2_VERSION_10;
  std::size_t at = 2;
  if (parts.size() == 6) {
    const auto given = phc_number(parts[at++], "v=");
    if (!given) return false;
    version = *given;
  }
  const auto params = parts[at++];
  const auto first = params.find(',');
  // With no first comma `second` is npos as well, so one test covers both.
  const auto second = first == std::string_view::npos ? first : params.find(',', first + 1);
  if (second == std::string_view::npos) return false;
  const auto m = phc_number(params.substr(0, first), "m=");
  // In "m=19456,t=2,p=1" the commas are at 7 and 11, so this takes 3 characters from 8: "t=2". A
  // further comma would stay in the last piece and fail as a number.
  const auto t = phc_number(params.substr(first + 1, second - first - 1), "t=");
  const auto p = phc_number(params.substr(second + 1), "p=");
  auto salt = phc_unbase64(parts[at++]);
  const auto expected = phc_unbase64(parts[at]);
  if (!m || !t || !p || !salt || !expected) return false;
  // The stored hash sets the output length, so hashes of other lengths than kHashLength can be
  // checked.
  std::vector<std::uint8_t> out(expected->size());
  argon2_context ctx = context_for(password, salt->data(), salt->size(), out.data(), out.size());
  ctx.t_cost = *t;
  ctx.m_cost = *m;
  ctx.lanes = *p;
  ctx.threads = *p;
  ctx.version = version;
  // A mismatch and parameters the library rejects both come out as false.
  return argon2_verify_ctx(&ctx, reinterpret_cast<const char*>(expected->data()), type) == ARGON2_OK;
}

bool meets_password_rule(std::string_view password) {
  // Validity comes first, so that the count and the trim see only well-formed text. Six spaces are
  // long enough but trim to nothing, and fail.
  return is_valid_utf8(password) && utf8_length(password) >= kMinPasswordCharacters && !trim_unicode(password).empty();
}

}  // namespace morvinta::core
