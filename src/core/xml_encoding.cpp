/*
 * Finds the encoding name in an XML prolog and turns the document into UTF-8 through ICU.
 * find_xml_encoding gives the name and its byte range, and decode_xml_text uses that range to
 * replace the name and to know where converting starts. Text that is undeclared or declared UTF-8
 * is checked and passed on in pieces, without a converter. xml_text_as_utf8 returns valid UTF-8
 * directly where the declaration allows it and otherwise collects the pieces from decode_xml_text.
 */
#include "core/xml_encoding.hpp"

#include <array>
#include <memory>

#include <unicode/ucnv.h>

#include "core/text.hpp"

namespace morvinta::core {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Far more than any real declaration needs; keeps the search bounded.
constexpr std::size_t kPrologLimit = 1024;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-' || c == ':';
}

bool names_utf8(std::string_view name) {
  const auto lower = ascii_lower(name);
  return lower == "utf-8" || lower == "utf8" || lower == "unicode-1-1-utf-8";
}

// Each label here is also in icu_name_for's table, so decode_xml_text has to ask this separately
// to refuse high bytes.
bool names_ascii(std::string_view name) {
  const auto lower = ascii_lower(name);
  return lower == "us-ascii" || lower == "ascii" || lower == "ansi_x3.4-1968";
}

// The labels browsers read as Windows-1252: files that say Latin-1 are in
// practice written by Windows software and carry its letters at 0x80-0x9F.
std::string icu_name_for(std::string_view name) {
  // Compared in lower case: "Latin1" gives "windows-1252", while "ISO-8859-2" matches nothing and
  // goes to ICU as written.
  static constexpr std::string_view kWindows1252[] = {
      "ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
      "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
      "x-cp1252"};
  const auto lower = ascii_lower(name);
  for (const auto label : kWindows1252) {
    if (lower == label) return "windows-1252";
  }
  return std::string(name);
}

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

Converter open_converter(const std::string& icu_name, std::string_view declared) {
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(icu_name.c_str(), &status));
  // Only encodings that write the prolog's ASCII as ASCII can have been
  // declared in a prolog read as ASCII; UTF-16 and the like cannot.
  if (U_FAILURE(status) || !c || ucnv_getMinCharSize(c.get()) != 1) {
    throw XmlEncodingError("unsupported encoding '" + std::string(declared) + "'");
  }
  status = U_ZERO_ERROR;
  // ICU's default callback puts a substitution character in place of bad bytes. Stopping instead
  // makes ucnv_convertEx report a failure, which decode_xml_text turns into an exception.
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return c;
}

}  // namespace

std::optional<XmlEncodingDeclaration> find_xml_encoding(std::string_view head) {
  std::size_t at = head.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0;
  if (head.substr(at, 5) != "<?xml" || head.size() <= at + 5 || !is_xml_space(head[at + 5])) return std::nullopt;
  const auto close = head.substr(0, kPrologLimit).find("?>", at);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view prolog = head.substr(0, close);
  // In `<?xml version="1.0" encoding="latin1"?>` the key is at 20 and the name spans 30 to 36, end
  // exclusive. Reading prolog[key - 1] is in range because the opening "<?xml" and a space come
  // before any match.
  for (auto key = prolog.find("encoding", at); key != std::string_view::npos; key = prolog.find("encoding", key + 1)) {
    if (!is_xml_space(prolog[key - 1])) continue;
    std::size_t i = key + 8;
    while (i < prolog.size() && is_xml_space(prolog[i])) ++i;
    if (i >= prolog.size() || prolog[i] != '=') continue;
    ++i;
    while (i < prolog.size() && is_xml_space(prolog[i])) ++i;
    if (i >= prolog.size() || (prolog[i] != '"' && prolog[i] != '\'')) continue;
    const char quote = prolog[i++];
    const auto end = prolog.find(quote, i);
    // An unclosed or empty value ends the search with no declaration, whereas a match lacking "="
    // or a quote only moves on to the next one.
    if (end == std::string_view::npos || end == i) return std::nullopt;
    const auto name = prolog.substr(i, end - i);
    for (const char c : name) {
      if (!is_name_char(c)) return std::nullopt;
    }
    return XmlEncodingDeclaration{std::string(name), i, end};
  }
  return std::nullopt;
}

bool declares_utf8(const XmlEncodingDeclaration& declaration) {
  if (names_utf8(declaration.name)) return true;
  // A text read as ASCII that says UTF-16 or UTF-32 was saved in that form
  // and has been read into UTF-8 already (by its byte-order mark or its NUL
  // bytes): its declaration speaks of that form, not of these bytes.
  const auto lower = ascii_lower(declaration.name);
  return lower.starts_with("utf-16") || lower.starts_with("utf-32") || lower == "ucs-2" || lower == "ucs-4" ||
         lower == "utf16" || lower == "utf32";
}

// Also true for the US-ASCII labels, since icu_name_for maps them to the same converter.
bool declares_windows_1252(const XmlEncodingDeclaration& declaration) {
  return icu_name_for(declaration.name) == "windows-1252";
}

void decode_xml_text(std::string_view bytes, std::size_t chunk_bytes,
                     const std::function<void(std::string_view utf8, std::size_t bytes_done)>& out) {
  // A step of zero would keep the loop below from ever advancing.
  if (chunk_bytes == 0) chunk_bytes = 1;
  const auto declared = find_xml_encoding(bytes.substr(0, kPrologLimit));
  if (!declared || names_utf8(declared->name)) {
    // The whole input is checked before the first piece goes out, so a failure here leaves `out`
    // uncalled. Pieces are cut by byte count, so a character may straddle two of them.
    if (!is_valid_utf8(bytes)) throw XmlEncodingError("stream did not contain valid UTF-8");
    for (std::size_t from = 0; from < bytes.size(); from += chunk_bytes) {
      const auto piece = bytes.substr(from, chunk_bytes);
      out(piece, from + piece.size());
    }
    return;
  }

  // The Windows-1252 converter opened below would accept bytes above 0x7F, so they have to be
  // caught first. The position thrown counts from the start of `bytes`, including any byte-order
  // mark.
  if (names_ascii(declared->name)) {
    for (std::size_t i = declared->end; i < bytes.size(); ++i) {
      if (static_cast<unsigned char>(bytes[i]) > 0x7F) {
        throw XmlEncodingError("stream did not contain valid " + declared->name, i);
      }
    }
  }
  const auto source = open_converter(icu_name_for(declared->name), declared->name);
  UErrorCode status = U_ZERO_ERROR;
  const Converter target(ucnv_open("UTF-8", &status));
  if (U_FAILURE(status) || !target) throw XmlEncodingError("UTF-8 converter unavailable");

  // The declaration, up to its name, is ASCII in the declared encoding too.
  const std::size_t bom = bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0;
  // With a name at 30 to 36 and no byte-order mark, this keeps bytes 0 to 29, adds "UTF-8" and
  // reports 36 bytes done; converting resumes at the closing quote.
  std::string prolog(bytes.substr(bom, declared->begin - bom));
  prolog += "UTF-8";
  out(prolog, declared->end);

  // Holds UTF-16 text between the two converters. Its pointers live outside the loops because text
  // read but not yet written must survive to the next call.
  std::array<UChar, 4096> pivot{};
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  // A single byte can become three, as 0x80 does for the euro sign in Windows-1252. Longer output
  // is still handled by the overflow retry.
  std::string buffer(chunk_bytes * 3 + 64, '\0');
  const char* src = bytes.data() + declared->end;
  const char* const end = bytes.data() + bytes.size();
  bool reset = true;
  while (true) {
    const char* limit = static_cast<std::size_t>(end - src) > chunk_bytes ? src + chunk_bytes : end;
    // Flushing only with the last piece lets a multi-byte character cross a chunk border, while
    // one cut off at the end of the input is an error.
    const bool flush = limit == end;
    while (true) {
      char* written = buffer.data();
      status = U_ZERO_ERROR;
      ucnv_convertEx(target.get(), source.get(), &written, buffer.data() + buffer.size(), &src, limit, pivot.data(),
                     &pivot_source, &pivot_target, pivot.data() + pivot.size(), reset, flush, &status);
      // Resetting again would discard the converters' state and the pivot's contents.
      reset = false;
      // Output is delivered before the status is looked at, so `out` may already have received
      // text when an exception follows.
      if (written != buffer.data()) {
        out(std::string_view(buffer.data(), static_cast<std::size_t>(written - buffer.data())),
            static_cast<std::size_t>(src - bytes.data()));
      }
      // ICU counts a full buffer as a failure code, so this test must come before U_FAILURE.
      if (status == U_BUFFER_OVERFLOW_ERROR) continue;
      if (U_FAILURE(status)) throw XmlEncodingError("stream did not contain valid " + declared->name);
      break;
    }
    if (flush) return;
  }
}

std::string xml_text_as_utf8(std::string_view bytes) {
  const auto declared = find_xml_encoding(bytes.substr(0, kPrologLimit));
  // Text declared UTF-16 passes here when it is valid UTF-8; otherwise decode_xml_text throws, as
  // open_converter takes no encoding with two-byte units.
  if ((!declared || declares_utf8(*declared)) && is_valid_utf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 4);
  decode_xml_text(bytes, std::size_t{1} << 20, [&](std::string_view utf8, std::size_t) { text += utf8; });
  return text;
}

}  // namespace morvinta::core
