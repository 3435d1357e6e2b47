#pragma once
// The file kinds the system accepts as receipts and documents, told by their
// first bytes (never by a name or a declared type).
#include <optional>
#include <string_view>

namespace morvinta::core {

// The media type of a PDF, JPEG, PNG, GIF, WebP or TIFF file by its
// signature; none for anything else and for content under 4 bytes.
std::optional<std::string_view> signature_media_type(std::string_view bytes) noexcept;

}  // namespace morvinta::core
