#include "http/records/writer.hpp"

namespace morvinta::http::records::detail {

void append_json_string(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Escapes, and the checking of bytes beyond ASCII, are the library's.
    if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') {
      out += Json(std::string(text)).dump();
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

}  // namespace morvinta::http::records::detail
