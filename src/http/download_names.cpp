/*
 * Builds the response that hands a stored file back, with its name filtered for a quoted header
 * value. Each name runs through the character filter, then the blank check, then the length cut,
 * and only that result reaches the header. The content's own bytes decide the media type and, with
 * it, inline or attachment.
 */
#include "http/download_names.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/file_signature.hpp"
#include "core/text.hpp"

namespace morvinta::http {

void sanitize_stored_file_name(std::string_view name, std::string& out) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    // Moves i past the sequence it read, ill-formed ones included, so the loop always ends; start
    // keeps where the character began for the copy below.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      out += '_';  // not UTF-8: never copied through
      continue;
    }
    // Dropped without a replacement, so a CR or LF can't end the header line.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    const auto type = u_charType(c);
    const bool numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || numeric || c == ' ' || c == '-' || c == '.' || c == '_') {
      out.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    } else {
      // Quotes, slashes and backslashes land here, so the name can't close its quoted string:
      // a"b/c.pdf becomes a_b_c.pdf.
      out += '_';
    }
  }
}

std::string sanitize_download_filename(std::string_view name) {
  std::string filtered;
  sanitize_stored_file_name(name, filtered);
  if (core::trim_unicode(filtered).empty()) return "document";
  return core::utf8_prefix(filtered, 120);
}

Response stored_file_response(std::string content, std::string_view stored_name) {
  // Must come before content is moved into the body below.
  const auto type = core::signature_media_type(content);
  Response r;
  r.headers.set("content-type", std::string(type.value_or("application/octet-stream")));
  r.headers.set("content-disposition", std::string(type ? "inline" : "attachment") + "; filename=\"" +
                                           sanitize_download_filename(stored_name) + "\"");
  r.headers.set("x-content-type-options", "nosniff");
  r.body = std::move(content);
  return r;
}

}  // namespace morvinta::http
