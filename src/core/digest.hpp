#pragma once
// Message digests written as text.
#include <string>
#include <string_view>

namespace morvinta::core {

// SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace morvinta::core
