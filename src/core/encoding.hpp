#pragma once
// Character encodings met at the edges: Windows-1252 ("WinAnsi", the text
// encoding of the standard PDF fonts), UTF-16 and damaged UTF-8 in uploads.
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace morvinta::core {

// The character of a UTF-8 text at byte `i` (below its size) and its length
// in bytes; none for a malformed sequence (overlong forms, surrogates and
// values past U+10FFFF included).
std::optional<std::pair<char32_t, std::size_t>> decode_utf8_at(std::string_view s, std::size_t i);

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

// The encoding of a text file that says nothing of it (a bank statement, a
// CSV export, a document without an encoding declaration); every reader of
// an uploaded text asks this one judge, in one pass over its bytes.
// - Valid UTF-8 is UTF-8, with or without a byte-order mark, whatever its
//   scripts, letters or case, unless it holds a C1 control (U+0080 to
//   U+009F), which no text holds: then it is judged as bytes that are not
//   UTF-8.
// - Otherwise it is Windows-1252 (pairs that happen to form UTF-8 read as
//   the two characters they are there: "\x93CAF\xC9\x94" is a quoted word,
//   "MEN\xDC\xA0\x80" a letter, a no-break space and the euro sign), except
//   that it is damaged UTF-8 where it holds a stray byte (or a C1 control)
//   and UTF-8's own sequences: a Latin-1 letter of two bytes ("Caf\xC3\xA9",
//   which Windows-1252 would show as "Caf\u00c3\u00a9"), a sign of three bytes
//   (U+2000 to U+213F: a curly quote, the euro sign) or a byte-order mark;
//   or where a line end cut a character in two, a stray byte stands beside
//   a word of characters of two bytes or more (another script) or one of
//   four, or its bytes are what UTF-8 leaves where it lost one ("M\xC3ller",
//   "Jan\xE2\x80s", a byte-order mark cut short). A Windows-1252 letter
//   before a sign or a no-break space whose bytes happen to form another
//   character of UTF-8, or its first bytes ("P\xE2\x92s"), is none of these.
//   It is none either where it holds a byte Windows-1252 has no character
//   for (0x81, 0x8D, 0x8F, 0x90, 0x9D).
// `first_bad` is where the damage stands (in a file holding UTF-8's own
// sequences, the first stray byte), else where the first stray byte or C1
// control stands, or, for NotWindows1252, the first byte Windows-1252 has no
// character for.
enum class TextEncoding { Utf8, Windows1252, DamagedUtf8, NotWindows1252 };
struct TextEncodingVerdict {
  TextEncoding encoding = TextEncoding::Utf8;
  std::size_t first_bad = 0;
};
TextEncodingVerdict judge_text_encoding(std::string_view bytes);

// Where the first byte stands that is no part of a UTF-8 character (the
// text's size when there is none).
std::size_t first_invalid_utf8(std::string_view bytes);

// Windows-1252 bytes as UTF-8, as cp1252_to_utf8, except that a UTF-8
// byte-order mark (which begins a file joined on) stays one.
std::string cp1252_file_to_utf8(std::string_view bytes);

// The text with every malformed UTF-8 sequence replaced by U+FFFD: one per
// maximal invalid subsequence (a cut-off character is one), as the WHATWG
// decoder does; valid text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// UTF-16 bytes (without byte-order mark) as UTF-8; unpaired surrogates and
// an odd last byte become U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian);

// The Unicode form a file was saved in, as Windows programs save text: its
// byte-order mark tells, or, without one, the NUL bytes of UTF-16 text that
// is mostly ASCII (as statements, invoices and audit files are) in one byte
// of nearly every pair; an XML document opening "<" in UTF-32 without a mark
// is known by its three NUL bytes. Every reader of uploaded text asks this
// one keeper.
enum class SavedForm { Plain, Utf16LittleEndian, Utf16BigEndian, Utf32LittleEndian, Utf32BigEndian };
struct SavedUnicodeForm {
  SavedForm form = SavedForm::Plain;
  std::size_t mark_bytes = 0;  // of the byte-order mark
};
SavedUnicodeForm saved_unicode_form(std::string_view head);

// A file in UTF-32, which no reader takes; what() names the form, e.g. "The
// file is in UTF-32 (little-endian), which is not read: save it as UTF-8".
struct UnreadUnicodeForm : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The file's text as UTF-8 when it was saved in UTF-16 (byte-order mark
// dropped), none when its bytes are the text already. Throws
// UnreadUnicodeForm for UTF-32.
std::optional<std::string> saved_text_as_utf8(std::string_view bytes);

// The same for a file too large to hold twice: the UTF-8 text goes to `out`
// a piece at a time with the input bytes done so far; nothing goes to `out`
// when the bytes are the text already. Says whether it decoded. Throws
// UnreadUnicodeForm for UTF-32.
bool decode_saved_text(std::string_view bytes, std::size_t chunk_bytes,
                       const std::function<void(std::string_view utf8, std::size_t bytes_done)>& out);

}  // namespace morvinta::core
