/*
 * Compares the first bytes of a file with fixed signatures, one after another, and returns the
 * media type of the first that fits.
 */
#include "core/file_signature.hpp"

namespace morvinta::core {

std::optional<std::string_view> signature_media_type(std::string_view b) noexcept {
  if (b.size() < 4) return std::nullopt;
  const auto starts = [&](std::string_view sig, std::size_t at = 0) { return b.substr(at, sig.size()) == sig; };
  if (starts("%PDF-")) return "application/pdf";
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (b.size() >= 12 && starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  // The given length of 4 keeps the zero byte, at which a bare literal would end.
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return "image/tiff";
  return std::nullopt;
}

}  // namespace morvinta::core
