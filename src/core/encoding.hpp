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
// CSV export, a document whose declaration may be wrong); every reader of
// an uploaded text asks this one judge.
// - Valid UTF-8 is UTF-8, never refused for its encoding, with or without
//   a byte-order mark. It is read as Windows-1252 only where its UTF-8
//   reading gives a letter that fits no word it stands in while every
//   letter of the Windows-1252 reading does: "REN\xC9\x92S" is "REN\u00c9\u2019S"
//   (a small phonetic letter between capitals as UTF-8), while
//   "Tr\xC6\xB0\xC6\xA1ng" is "Tr\u01b0\u01a1ng" ("Tr\u00c6\u00b0..." fits no word). A
//   letter fits its word by its script (the letters of a word share their
//   writing; one alone in its word, if not Latin, shares it with a letter
//   of its line or its line holds none of another) and its case (no small
//   letter that has a capital between capitals; in Windows-1252 no capital
//   after a small letter, and no sign such as \u00a9, \u00b0 or \u201a directly
//   after an accented letter); controls and bytes a reading has no
//   character for fit nowhere.
// - `declared` Windows-1252 (a document saying so): read so, unless only the
//   UTF-8 reading gives words.
// - Bytes that are not UTF-8 as a whole: damaged UTF-8 where something says
//   UTF-8 (a byte-order mark, a character of three or four bytes, a
//   character cut by a line end or cut short after its first byte, the lone
//   first byte of a Latin-1 letter, a letter of two bytes inside a word:
//   "Caf\xC3\xA9"); Windows-1252 where nothing does or where a pair the UTF-8
//   reading would take fits no word; unclear where both are said, or where
//   UTF-8 letters stand beside bytes that are no Windows-1252 letters.
// `first_bad` is where the first sequence that is not UTF-8 stands, or, for
// valid UTF-8 read as Windows-1252, the first letter that fits no word.
enum class TextEncoding { Utf8, Windows1252, DamagedUtf8, Unclear };
struct TextEncodingVerdict {
  TextEncoding encoding = TextEncoding::Utf8;
  std::size_t first_bad = 0;
};
TextEncodingVerdict judge_text_encoding(std::string_view bytes, TextEncoding declared = TextEncoding::Utf8);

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
