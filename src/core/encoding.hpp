#pragma once
// Character encodings met at the edges: Windows-1252 ("WinAnsi", the text
// encoding of the standard PDF fonts), UTF-16 and damaged UTF-8 in uploads.
#include <string>
#include <string_view>

namespace morvinta::core {

// Appends one code point as UTF-8 (surrogates and values past U+10FFFF as
// U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

// Each character of a UTF-8 text as its Windows-1252 byte; characters the
// code page lacks, control characters and bytes that are not UTF-8 become
// "?" (one per character or stray byte).
std::string utf8_to_cp1252(std::string_view utf8);

// A UTF-8 text as UTF-16 big-endian bytes (no byte-order mark); bytes that
// are not UTF-8 become U+FFFD.
std::string utf8_to_utf16be(std::string_view utf8);

// Windows-1252 bytes as UTF-8; the five bytes the code page leaves
// undefined become U+FFFD.
std::string cp1252_to_utf8(std::string_view bytes);

// The text with every malformed UTF-8 sequence replaced by U+FFFD: one per
// maximal invalid subsequence (a cut-off character is one), as the WHATWG
// decoder does; valid text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// UTF-16 bytes (without byte-order mark) as UTF-8; unpaired surrogates and
// an odd last byte become U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian);

}  // namespace morvinta::core
