#pragma once
// A private temporary file that is removed when the last owner lets go.
#include <filesystem>
#include <string>
#include <string_view>

namespace morvinta::core {

// The server's own temporary files (spooled request bodies and replies) are
// named "morvinta-upload-<pid>-" and six random characters, so that start-up
// can tell the files of a killed process from those of a server still
// running beside it.
inline constexpr std::string_view kProcessTempPrefix = "morvinta-upload";
std::string process_temp_stem();

class TempFile {
 public:
  // Creates an empty file readable by this user only in the system's
  // temporary directory; `stem` starts its name. Throws std::runtime_error.
  explicit TempFile(std::string_view stem);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace morvinta::core
