#pragma once
// Message digests written as text.
#include <string>
#include <string_view>

namespace morvinta::core {

// SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// SHA-256 of the bytes, the 32 raw digest bytes.
std::string sha256_raw(std::string_view bytes);

}  // namespace morvinta::core
