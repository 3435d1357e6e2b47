#pragma once
// A QR code (ISO/IEC 18004, error correction M) drawn as an 8-bit grayscale
// PNG: 8 by 8 pixels per module, black on white, with a white margin of four
// modules on every side.
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvinta::core {

struct QrError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr int kQrPixelsPerModule = 8;
inline constexpr int kQrMarginModules = 4;

// The PNG file bytes. Throws QrError when the text does not fit a QR code
// or the image cannot be written.
std::string qr_png(std::string_view text);

}  // namespace morvinta::core
