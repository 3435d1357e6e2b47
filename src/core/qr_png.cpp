/*
 * Encodes text with libqrencode, then scales the modules up and streams them through libpng into a
 * string, one pixel row at a time. The string is libpng's I/O pointer, which append_bytes() gets
 * back on each write. The owners of the code and the PNG structs free them on return and on throw
 * alike.
 */
#include "core/qr_png.hpp"

#include <png.h>
#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace morvinta::core {

namespace {

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Also right after a half-finished set-up: with `png` null it does nothing, with `info` null it
  // frees `png` alone.
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// Given in place of null, for which libpng would use its default flush and take the string for a
// FILE*.
void no_flush(png_structp) {}

}  // namespace

std::string qr_png(std::string_view text) {
  const std::string terminated(text);
  // Cleared so that a failure below does not report an error left by an earlier call.
  errno = 0;
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(terminated.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code) {
    throw QrError(errno == ERANGE ? "input too long for a QR code" : std::strerror(errno != 0 ? errno : EINVAL));
  }
  const int modules = code->width;
  // The smallest code, 21 modules wide, gives (21 + 8) * 8 = 232 pixels.
  const int side = (modules + 2 * kQrMarginModules) * kQrPixelsPerModule;

  std::string out;
  PngWriter writer;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (writer.png == nullptr) throw QrError("PNG writer allocation failed");
  writer.info = png_create_info_struct(writer.png);
  if (writer.info == nullptr) throw QrError("PNG writer allocation failed");

  std::vector<png_byte> row(static_cast<std::size_t>(side));
  // libpng reports errors by longjmp; nothing with a destructor is created
  // between here and the end of the writing.
  if (setjmp(png_jmpbuf(writer.png))) throw QrError("PNG writing failed");
  png_set_write_fn(writer.png, &out, append_bytes, no_flush);
  png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer.png, writer.info);
  for (int y = 0; y < side; ++y) {
    // Negative in the margin: rows 0 to 7 give -4, row 32 gives 0, the first module row.
    const int my = y / kQrPixelsPerModule - kQrMarginModules;
    for (int x = 0; x < side; ++x) {
      const int mx = x / kQrPixelsPerModule - kQrMarginModules;
      // The range checks come first, so margin pixels never index code->data; the lowest bit of a
      // module's byte says whether it is dark.
      const bool dark = my >= 0 && my < modules && mx >= 0 && mx < modules &&
                        (code->data[static_cast<std::size_t>(my) * static_cast<std::size_t>(modules) +
                                    static_cast<std::size_t>(mx)] & 1) != 0;
      row[static_cast<std::size_t>(x)] = dark ? 0 : 255;
    }
    png_write_row(writer.png, row.data());
  }
  png_write_end(writer.png, nullptr);
  return out;
}

}  // namespace morvinta::core
