#pragma once
// A private temporary file that is removed when the last owner lets go.
#include <filesystem>
#include <string_view>

namespace morvinta::core {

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
