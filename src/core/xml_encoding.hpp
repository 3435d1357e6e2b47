#pragma once
// XML documents in the encoding their prolog declares (bank statements and
// audit files written by other software often say ISO-8859-1), brought into
// the UTF-8 that every reader here takes.
//
//   std::string text = core::xml_text_as_utf8(bytes);   // XmlEncodingError
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvinta::core {

// The reason a document could not be brought into UTF-8, e.g. "stream did
// not contain valid UTF-8" or "unsupported encoding 'EBCDIC-X'". Callers put
// it inside their own message.
// `at`: where the first byte stands that the declared encoding lacks, where
// that is the reason.
struct XmlEncodingError : std::runtime_error {
  explicit XmlEncodingError(const std::string& what, std::optional<std::size_t> at = std::nullopt)
      : std::runtime_error(what), at(at) {}
  std::optional<std::size_t> at;
};

// The encoding name of the XML declaration that opens `head` (after an
// optional UTF-8 byte-order mark), and where that name stands in `head`
// (only its first KiB is looked at: a whole document may be passed).
struct XmlEncodingDeclaration {
  std::string name;  // as written
  std::size_t begin = 0, end = 0;
};
// None when `head` does not open with `<?xml ... ?>` or names no encoding.
std::optional<XmlEncodingDeclaration> find_xml_encoding(std::string_view head);

// Whether the declaration names UTF-8 (in any of its labels), or UTF-16 or
// UTF-32, which a text read as single bytes was saved in before it was
// read into UTF-8.
bool declares_utf8(const XmlEncodingDeclaration& declaration);

// Whether the declaration names an encoding read as Windows-1252 (see
// below).
bool declares_windows_1252(const XmlEncodingDeclaration& declaration);

// The document as UTF-8, read as an XML reader reads it: the declaration
// decides. Bytes declared UTF-8 (or UTF-16 or UTF-32, read into UTF-8
// already), or declaring no encoding, must be valid
// UTF-8 and come back unchanged; others are decoded in the declared
// encoding (also where they happen to be valid UTF-8) and the declaration
// then names "UTF-8". ISO-8859-1 is read as Windows-1252, as browsers do:
// bytes 0x80-0x9F are its letters (the euro sign at 0x80), not C1 controls.
// US-ASCII holds no byte above 0x7F: such a byte is refused, as an XML
// reader refuses it.
// Throws XmlEncodingError: "stream did not contain valid UTF-8" (no
// declaration, or one naming UTF-8), "unsupported encoding '{}'",
// "stream did not contain valid {}" (bytes the declared encoding lacks; for
// US-ASCII with where the first stands).
std::string xml_text_as_utf8(std::string_view bytes);

// The same decoding for a document too large to hold twice: the UTF-8 text
// goes to `out` a piece at a time, with how many input bytes are done so
// far (so a mapped input can give its pages back). Unlike xml_text_as_utf8
// it always decodes as declared (UTF-8 checked and passed on when the
// prolog names none). Throws XmlEncodingError as above.
void decode_xml_text(std::string_view bytes, std::size_t chunk_bytes,
                     const std::function<void(std::string_view utf8, std::size_t bytes_done)>& out);

}  // namespace morvinta::core
