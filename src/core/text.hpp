#pragma once
// Small text helpers shared by every layer.
#include <string>
#include <string_view>
#include <vector>

namespace morvinta::core {

// Trims ASCII white space (space, tab, CR, LF, VT, FF) at both ends.
std::string trim_ascii(std::string_view s);
// Trims every character with the Unicode White_Space property at both ends
// (the text must be valid UTF-8).
std::string trim_unicode(std::string_view s);
// The words of a text between runs of Unicode white space (none for a blank
// text).
std::vector<std::string> split_unicode_whitespace(std::string_view s);
bool is_valid_utf8(std::string_view s);
// The pieces between runs of Unicode White_Space characters, empty pieces
// dropped (the text must be valid UTF-8).
std::vector<std::string> split_unicode_whitespace(std::string_view s);
// The items of a comma-separated list: the pieces between commas, each
// trimmed of Unicode white space, empty pieces dropped, in their order.
std::vector<std::string> split_comma_list(std::string_view s);
// The first `max_chars` whole characters of a UTF-8 text.
std::string utf8_prefix(std::string_view s, std::size_t max_chars);
// The number of characters of a UTF-8 text (its lead bytes).
std::size_t utf8_length(std::string_view s);
// A value of the input as a refusal shows it: control characters, a
// backslash and bytes that are not UTF-8 escaped (\n, \u{0}, \x{e9}),
// and cut after kExcerptLength characters with "…", so that no reply
// echoes a file back. Every reader quotes the values it refuses through
// this one function.
inline constexpr std::size_t kExcerptLength = 40;
std::string excerpt(std::string_view value);
// Lower-cases ASCII letters only.
std::string ascii_lower(std::string_view s);
// Equal when lower-casing ASCII letters makes them equal.
bool iequals_ascii(std::string_view a, std::string_view b) noexcept;

// A NUL character (U+0000) is refused in every text that comes in (JSON
// bodies, CSV files, file names, audit files) before anything is stored: a
// stored NUL cuts the text short for every C-string reader after it.
inline constexpr std::string_view kNulRefusal = "NUL character (\\u0000) is not allowed in a string";
// Throws ApiError::validation(kNulRefusal) when `text` holds a NUL.
void refuse_nul(std::string_view text);

// Decodes %XX escapes; invalid escapes stay as written.
std::string percent_decode(std::string_view text);
// Decodes an application/x-www-form-urlencoded piece: "+" is a blank, then
// %XX escapes; byte sequences that do not form UTF-8 become U+FFFD.
std::string form_decode(std::string_view text);

}  // namespace morvinta::core
