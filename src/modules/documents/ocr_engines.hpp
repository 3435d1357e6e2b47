#pragma once
// The two OCR engines: the local Tesseract program, run as a child process,
// and the `kestrum` OCR web service. They read no settings and touch no
// database; every failure is a plain message text. May be called from any
// thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvinta::documents {

// A failure's message.
struct OcrError {
  std::string text;
};
// A result or the failure.
template <class T>
using OcrOutcome = std::variant<T, OcrError>;

struct OcrLine {
  std::string text;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct KestrumOcrResult {
  std::string text;
  std::vector<OcrLine> lines;
};

struct OcrBatchItem {
  std::string file_name;
  std::string bytes;
};

// The service address used when none is configured.
inline constexpr std::string_view kDefaultKestrumUrl = "http://127.0.0.1:8081";

// The program to run for the `ocr_binary_path` setting: "tesseract" on the
// search path when the setting is blank, else the setting trimmed. Only a
// program named tesseract may be configured; any other path is refused by
// the two calls below, so the setting cannot start an arbitrary program.
std::string tesseract_program(std::string_view setting);

OcrOutcome<std::string> run_tesseract_ocr(const std::string& program, std::string_view image,
                                          std::string_view file_name, std::string_view languages);
OcrOutcome<std::string> probe_tesseract_version(const std::string& program);

// Both calls accept only http and https base URLs and follow no redirects.
OcrOutcome<KestrumOcrResult> recognize_image_via_kestrum(std::string_view base_url, std::string_view image,
                                                          std::string_view file_name);
OcrOutcome<nlohmann::json> extract_text_via_kestrum(std::string_view base_url, const std::vector<OcrBatchItem>& images);

}  // namespace morvinta::documents
